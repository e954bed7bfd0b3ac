// The Debian package's Writer extension as a new user of the machine meets it: the package unpacked
// into a folder as dpkg unpacks it, an office whose bundled extensions are the package's, and a user
// without any settings or extension of their own. The machine-wide default the package ships is all
// that switches the recognizer on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/hosts/writer/uno_strings.h"
#include "platform/testing/temp_dir.h"
#include "smarttag/tag_types.h"
#include "writer/tests/office_process.h"

namespace {

namespace fs = std::filesystem;

// The log lines of the extension's commits of the given type.
std::vector<std::string> commits_of(const fs::path& log, std::string_view type) {
  std::vector<std::string> found;
  std::istringstream lines(dovetrace::testing::read_file(log));
  const std::string prefix = "commit\t" + std::string(type) + "\t";
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(prefix)) found.push_back(line);
  return found;
}

TEST(PackagedWriterExtension, ANewUsersWriterTagsCompaniesWithThePackagesExtensionAndDefaults) {
  if (!fs::exists(DOVETRACE_SOFFICE)) GTEST_SKIP() << "LibreOffice Writer is not installed (no soffice)";
  const fs::path root = DOVETRACE_PACKAGE_ROOT;
  const auto extensions = root / "usr/lib/libreoffice/share/extensions";
  ASSERT_TRUE(fs::exists(extensions / "dovetrace/description.xml"))
      << "the package test unpacks the package into " << root << " first";

  dovetrace::testing::TempDir folder;
  const auto home = folder.path() / "home";
  const auto log = folder.path() / "writer.log";
  fs::create_directories(home);
  // Nothing of the build's or the test suite's settings: the user's own folders are empty, and the
  // machine's settings are the package's.
  dovetrace::writer::testing::OfficeProcess office(
      DOVETRACE_SOFFICE, {}, folder.path() / "office",
      {{"HOME", home.string()},
       {"XDG_CONFIG_HOME", (home / ".config").string()},
       {"XDG_DATA_HOME", (home / ".local/share").string()},
       {"XDG_CACHE_HOME", (home / ".cache").string()},
       {"DOVETRACE_REGISTRY_DIR", ""},
       {"DOVETRACE_MACHINE_REGISTRY_DIR", (root / "etc/quorvel").string()},
       {"DOVETRACE_WRITER_LOG", log.string()}},
      {"-env:BUNDLED_EXTENSIONS=file://" + extensions.string()});
  const auto document = office.new_document(dovetrace::testing::read_file(fs::path(DOVETRACE_SOURCE_DIR) /
                                                                          "examples" / "letter.txt"));
  // The office recognizes in its idle time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (commits_of(log, dovetrace::smarttag::kCompanyUrn).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(commits_of(log, dovetrace::smarttag::kCompanyUrn).empty())
      << "no company tag; the extension's log:\n" << (fs::exists(log) ? dovetrace::testing::read_file(log) : "(none)");
  // The office's add-in keeps values of its own there (its menu's place); the level is not among them.
  const auto user_settings = home / ".config/quorvel/HKEY_CURRENT_USER.reg";
  if (fs::exists(user_settings)) {
    EXPECT_EQ(dovetrace::testing::read_file(user_settings).find("SmartTagMenuLevel"), std::string::npos)
        << dovetrace::testing::read_file(user_settings);
  }
  EXPECT_EQ(office.stop(), 0);
}

}  // namespace
