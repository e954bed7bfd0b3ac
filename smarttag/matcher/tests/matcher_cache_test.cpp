#include "smarttag/matcher/company_matcher.h"
#include "smarttag/matcher/testing/literal_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

  // Past the bound of recent names the whole dictionary is compiled and becomes the main set.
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
