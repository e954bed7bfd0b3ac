#include "smarttag/matcher/company_matcher.h"
#include "smarttag/matcher/testing/literal_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace dovetrace::smarttag {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::vector<std::string> names(std::size_t count, const std::string& prefix = "Company ") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i) + (i % 3 == 0 ? " Café" : ""));
  return out;
}

const std::string kText = "We met company 7 café, COMPANY 12 and Company 40 Café; also Company 1001 and Newco.";

std::vector<std::filesystem::path> cache_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(folder)) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  return files;
}

class MatcherCacheTest : public ::testing::Test {
 protected:
  TempDir folder;
  MatcherCache cache{folder.path() / "quorvel", 1};

  // A matcher must find exactly what the literal search finds, wherever its sets came from.
  static void expect_right(const CompanyMatcher& matcher, const std::vector<std::string>& entries) {
    EXPECT_EQ(matcher.find_all(kText), literal_company_matches(entries, kText));
  }
};

TEST_F(MatcherCacheTest, DefaultFolderFollowsTheXdgVariable) {
  {
    ScopedEnv xdg("XDG_CACHE_HOME", "/var/cache-of-test");
    EXPECT_EQ(MatcherCache::user_default().folder, "/var/cache-of-test/quorvel");
  }
  ScopedEnv home("HOME", "/home/someone");
  ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored, as the basedir rules say
  EXPECT_EQ(MatcherCache::user_default().folder, "/home/someone/.cache/quorvel");
}

TEST_F(MatcherCacheTest, CompiledOnceThenReadAndAddedNamesCompiledAlone) {
  auto entries = names(300);
  {
    const CompanyMatcher first(entries, cache);
    EXPECT_FALSE(first.origin().cached_base);
    expect_right(first, entries);
  }
  EXPECT_EQ((std::filesystem::status(cache.folder).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_all);
  const CompanyMatcher again(entries, cache);
  EXPECT_TRUE(again.origin().cached_base);
  EXPECT_EQ(again.origin().recent_entries, 0u);
  expect_right(again, entries);

  // One name added, as the add-in appends it: a new process reads the main set and compiles one name.
  entries.push_back("Newco");
  const CompanyMatcher grown(entries, cache);
  EXPECT_TRUE(grown.origin().cached_base);
  EXPECT_EQ(grown.origin().recent_entries, 1u);
  expect_right(grown, entries);
  // A running recognizer takes the main set over from its previous matcher.
  entries.push_back("company 4");  // equal to an earlier name apart from letter case
  const CompanyMatcher reloaded(entries, cache, &grown);
  EXPECT_TRUE(reloaded.origin().reused_base);
  EXPECT_EQ(reloaded.origin().recent_entries, 2u);
  expect_right(reloaded, entries);
  // ...and the next process finds that state cached whole.
  const CompanyMatcher next(entries, cache);
  EXPECT_TRUE(next.origin().cached_base);
  EXPECT_EQ(next.origin().recent_entries, 2u);
  expect_right(next, entries);

  // Exactly the bound of recent names still starts from the main set...
  {
    auto at_bound = names(300);
    for (std::size_t i = 0; i < CompanyMatcher::kMaxRecentEntries; ++i)
      at_bound.push_back("Bound " + std::to_string(i));
    const CompanyMatcher bound(at_bound, cache);
    EXPECT_TRUE(bound.origin().cached_base);
    EXPECT_EQ(bound.origin().recent_entries, CompanyMatcher::kMaxRecentEntries);
  }
  // ...past it the whole dictionary is compiled and becomes the main set.
  for (std::size_t i = 0; i <= CompanyMatcher::kMaxRecentEntries; ++i) entries.push_back("Added " + std::to_string(i));
  const CompanyMatcher merged(entries, cache, &next);
  EXPECT_FALSE(merged.origin().cached_base);
  EXPECT_FALSE(merged.origin().reused_base);
  EXPECT_EQ(merged.origin().recent_entries, 0u);
  expect_right(merged, entries);
  EXPECT_TRUE(CompanyMatcher(entries, cache).origin().cached_base);

  // A name changed in place is another dictionary: nothing of the old one is used.
  entries[0] = "Renamed";
  const CompanyMatcher changed(entries, cache, &merged);
  EXPECT_FALSE(changed.origin().cached_base || changed.origin().reused_base);
  expect_right(changed, entries);
}

// A cache file that was cut short, damaged, replaced or made writable by others is not read; the
// dictionary is compiled again and the answers stay right.
TEST_F(MatcherCacheTest, DamagedOrForeignCacheFilesAreIgnored) {
  const auto entries = names(200);
  { const CompanyMatcher first(entries, cache); }
  const auto files = cache_files(cache.folder);
  ASSERT_EQ(files.size(), 2u);  // the main set and the note of which one is latest
  const auto set_file = files[0].filename().string().ends_with(".db") ? files[0] : files[1];
  const std::string original = testing::read_file(set_file);

  struct Damage {
    const char* name;
    std::function<std::string(std::string)> bytes;
    std::filesystem::perms perms = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  };
  const auto flip = [](std::size_t at) {
    return [at](std::string b) {
      b[at < b.size() ? at : b.size() - 1] ^= 0x5A;
      return b;
    };
  };
  const Damage damages[] = {
      {"empty", [](std::string) { return std::string(); }},
      {"cut in the header", [](std::string b) { return b.substr(0, 30); }},
      {"cut in the automaton", [](std::string b) { return b.substr(0, b.size() / 2); }},
      {"one byte longer", [](std::string b) { return b + "x"; }},
      {"magic changed", flip(0)},
      {"key changed", flip(10)},
      {"range changed", flip(48)},
      {"size field changed", flip(57)},
      {"automaton byte changed", flip(200)},
      {"last byte changed", flip(std::string::npos)},
      {"digest changed", flip(70)},
      {"another file's bytes", [](std::string) { return std::string(4096, '\x7f'); }},
      {"writable by others", [](std::string b) { return b; },
       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::others_write},
      {"writable by its group", [](std::string b) { return b; },
       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_write},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    {
      std::ofstream out(set_file, std::ios::binary | std::ios::trunc);
      out << damage.bytes(original);
    }
    std::filesystem::permissions(set_file, damage.perms);
    const CompanyMatcher matcher(entries, cache);
    EXPECT_FALSE(matcher.origin().cached_base);
    expect_right(matcher, entries);
    // Compiling again wrote a sound file back.
    EXPECT_EQ(testing::read_file(set_file), original);
    std::filesystem::permissions(set_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // A symbolic link in place of the file is not followed.
  std::filesystem::rename(set_file, folder.path() / "elsewhere.db");
  std::filesystem::create_symlink(folder.path() / "elsewhere.db", set_file);
  EXPECT_FALSE(CompanyMatcher(entries, cache).origin().cached_base);
  std::filesystem::remove(set_file);
  // Nor is anything in a folder that others may write into, however sound the file.
  { const CompanyMatcher sound(entries, cache); }
  std::filesystem::permissions(cache.folder, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
  EXPECT_FALSE(CompanyMatcher(entries, cache).origin().cached_base);
}

// A FIFO or a device where a cache file or the dictionary should be is passed over at once: opening
// it for reading must not wait for a writer, nor reading it go on for ever.
TEST_F(MatcherCacheTest, FilesThatAreNoFilesAreNeverWaitedFor) {
  const auto entries = names(200);
  { const CompanyMatcher first(entries, cache); }
  for (const auto& path : cache_files(cache.folder)) {
    SCOPED_TRACE(path.filename().string());
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const CompanyMatcher matcher(entries, cache);
    EXPECT_FALSE(matcher.origin().cached_base);
    expect_right(matcher, entries);
    std::filesystem::remove(path);
  }
  const auto fifo = folder.path() / "CompanyDictionary.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(file_digest(fifo, 1u << 20), std::nullopt);
  EXPECT_EQ(file_digest("/dev/zero", 1u << 20), std::nullopt);
  EXPECT_EQ(file_digest(folder.path(), 1u << 20), std::nullopt);
  const auto bytes = folder.write("small.xml", std::string(1000, 'x'));
  EXPECT_NE(file_digest(bytes, 1000), std::nullopt);
  EXPECT_EQ(file_digest(bytes, 999), std::nullopt);

  const FileDigest digest{{1}};
  const std::filesystem::path list = cache.folder / "names-01000000000000000000000000000000.list";
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  EXPECT_EQ(cached_names(cache, digest), std::nullopt);
}

// Another program may cut, overwrite or restore a cache file in place while a recognizer that read it
// runs on (for a word processor's whole session): what it loaded stays as it was checked.
TEST_F(MatcherCacheTest, ACacheFileChangedInPlaceAfterLoadingChangesNothing) {
  const auto entries = names(3000);
  { const CompanyMatcher first(entries, cache); }
  const CompanyMatcher loaded(entries, cache);
  ASSERT_TRUE(loaded.origin().cached_base);
  for (const auto& path : cache_files(cache.folder)) {
    if (!path.filename().string().ends_with(".db")) continue;
    const std::string original = testing::read_file(path);
    std::filesystem::resize_file(path, 0);
    expect_right(loaded, entries);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(original.size(), '\x5A');
    expect_right(loaded, entries);
  }
}

// Each change of a large dictionary writes a compiled set and a names list: the folder keeps the
// newest of each and one before it, and temporary files older than a minute go when it is written.
TEST_F(MatcherCacheTest, TheFolderKeepsTheNewestFilesOnly) {
  auto entries = names(200);
  std::filesystem::create_directories(cache.folder);
  const auto aged = [](const std::filesystem::path& path) {
    std::ofstream(path) << "left by a killed writer";
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
    return path;
  };
  const auto stale_set = aged(cache.folder / ".companies-0123.db.AbCdEf");
  const auto stale_list = aged(cache.folder / ".names-0123.list.AbCdEf");
  const auto young = cache.folder / ".names-4567.list.GhIjKl";
  std::ofstream(young) << "a writer at work";
  const auto count = [&](std::string_view prefix, std::string_view suffix) {
    std::size_t n = 0;
    for (const auto& path : cache_files(cache.folder)) {
      const auto name = path.filename().string();
      n += name.starts_with(prefix) && name.ends_with(suffix) ? 1 : 0;
    }
    return n;
  };
  for (int change = 0; change < 6; ++change) {
    // Past the bound of recent names each time: a new main set.
    for (std::size_t i = 0; i <= CompanyMatcher::kMaxRecentEntries; ++i)
      entries.push_back("Change " + std::to_string(change) + " name " + std::to_string(i));
    const CompanyMatcher matcher(entries, cache);
    EXPECT_FALSE(matcher.origin().cached_base);
    cache_names(cache, FileDigest{{static_cast<std::uint8_t>(change + 1)}}, entries);
    EXPECT_LE(count("companies-", ".db"), 2u) << change;
    EXPECT_LE(count("names-", ".list"), 2u) << change;
  }
  EXPECT_TRUE(CompanyMatcher(entries, cache).origin().cached_base);
  EXPECT_EQ(cached_names(cache, FileDigest{{6}}), entries);
  EXPECT_EQ(cached_names(cache, FileDigest{{5}}).has_value(), true);  // the one before stays
  EXPECT_FALSE(std::filesystem::exists(stale_set));
  EXPECT_FALSE(std::filesystem::exists(stale_list));
  EXPECT_TRUE(std::filesystem::exists(young));

  // Recent additions keep the main set they extend, however many sets were written since.
  entries.push_back("Newco");
  EXPECT_EQ(CompanyMatcher(entries, cache).origin().recent_entries, 1u);
  entries.push_back("Newco 2");
  EXPECT_EQ(CompanyMatcher(entries, cache).origin().recent_entries, 2u);
  entries.push_back("Newco 3");
  const CompanyMatcher third(entries, cache);
  EXPECT_TRUE(third.origin().cached_base);
  EXPECT_EQ(third.origin().recent_entries, 3u);
}

TEST_F(MatcherCacheTest, SmallDictionariesAndUnwritableFoldersGoWithoutTheCache) {
  const auto entries = names(50);
  const CompanyMatcher small(entries, MatcherCache{cache.folder, 51});
  EXPECT_FALSE(std::filesystem::exists(cache.folder));
  expect_right(small, entries);

  const auto blocked = folder.write("blocked", "a file where the folder would be");
  const MatcherCache unwritable{blocked / "quorvel", 1};
  const CompanyMatcher without(entries, unwritable);
  expect_right(without, entries);
  EXPECT_FALSE(CompanyMatcher(entries, unwritable).origin().cached_base);
}

}  // namespace
}  // namespace dovetrace::smarttag
