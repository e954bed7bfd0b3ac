/*
 * Drives the built dovetrace program as a child process through its settings command. Each test
 * opens a ScopedRegistry first, then checks the exit status, standard output, error stream and,
 * where it matters, the hive files (HKEY_CURRENT_USER.reg, HKEY_LOCAL_MACHINE.reg) under its
 * path(). Together the tests cover set, get, delete and list. They check that letter case is
 * ignored in sections and names, that catalogued and machine-wide defaults carry their marks, and
 * how escapes, hidden passwords and the section depth limit behave. The statuses are 0 for done or
 * found, 1 for not found, 2 for bad usage and 3 for a settings file that cannot be read.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"
#include "service/settings/catalogue.h"

namespace {

using dovetrace::testing::read_file;
using dovetrace::testing::ScopedRegistry;
using dovetrace::testing::TempDir;

// Runs the built program with the given arguments in this process's environment.
dovetrace::testing::ProgramRun dovetrace(const std::vector<std::string>& words) {
  return dovetrace::testing::run_program(DOVETRACE_PROGRAM, words);
}

// Set stores the value in the case typed; the gets, deletes and hive file below show that any
// letter case of the section or value name finds that one entry.
TEST(SettingsCommand, SetThenGetWhateverTheLetterCase) {
  ScopedRegistry registry;
  ASSERT_EQ(dovetrace({"settings", "set", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2"}).status, 0);
  // Both spellings, with the value name in lower case as well, must print the stored value with no
  // default mark.
  for (const char* section : {"Dovetrace\\Bluemarrow", "dovetrace\\BLUEMARROW"}) {
    auto run = dovetrace({"settings", "get", section, "smarttagmenulevel"});
    EXPECT_EQ(run.status, 0) << section << run.err;
    EXPECT_EQ(run.out, "2\n") << section;
  }
  // The user hive keeps the section and value name in the case of the set, under the
  // program-settings key path that every user section hangs from.
  EXPECT_NE(read_file(registry.path() / "HKEY_CURRENT_USER.reg")
                .find("[Software\\VB and VBA Program Settings\\Quorvel\\Dovetrace\\Bluemarrow]\n"
                      "\"SmartTagMenuLevel\"=\"2\""),
            std::string::npos);

  // A delete in yet another letter case removes the entry, so the repeated delete finds nothing
  // and exits with 1.
  ASSERT_EQ(dovetrace({"settings", "delete", "DOVETRACE\\bluemarrow", "SmartTagMenuLevel"}).status, 0);
  EXPECT_EQ(dovetrace({"settings", "delete", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel"}).status, 1);
  // With the stored value gone, get falls back to the catalogued default, 1, and marks it as such.
  EXPECT_EQ(dovetrace({"settings", "get", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel"}).out, "1 (default)\n");
}

TEST(SettingsCommand, DefaultsAreMarkedAndUnknownValuesAreNotFound) {
  ScopedRegistry registry;
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string out;
  };
  // Each case gives the words, the exit status and the exact standard output; a not-found get
  // prints nothing there. WSDL_URL has no default that get can print, so it is not found like an
  // unknown name, and --app moves the lookup to another application, where the DisplayBy default
  // does not apply.
  const Case cases[] = {
      {"catalogued default", {"settings", "get", "Dovetrace", "DisplayBy"}, 0, "LNFN (default)\n"},
      {"multi-line default", {"settings", "get", "dovetrace", "insertformat"}, 0,
       "<FullName>\r\n<Street>\r\n<City>, <State>  <Zip>\r\n<Phone> (default)\n"},
      // Without a version in the machine-wide settings, the programs are the build's version.
      {"machine default", {"settings", "get", "--machine", "Software\\Quorvel\\Dovetrace", "InstalledVersion"}, 0,
       std::string(dovetrace::settings::build_version()) + " (default)\n"},
      {"reader's own default", {"settings", "get", "Dovetrace\\Bluemarrow", "WSDL_URL"}, 1, ""},
      {"unknown setting", {"settings", "get", "Dovetrace", "NoSuchKey"}, 1, ""},
      {"other application", {"settings", "get", "--app", "Other", "Dovetrace", "DisplayBy"}, 1, ""},
  };
  for (const auto& c : cases) {
    auto run = dovetrace(c.words);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
  }

  // One stored value, so the listing mixes a stored row with default rows.
  ASSERT_EQ(dovetrace({"settings", "set", "Dovetrace", "ShowAddress", "False"}).status, 0);
  auto list = dovetrace({"settings", "list"});
  EXPECT_EQ(list.status, 0) << list.err;
  // Stored values are quoted, defaults carry (default) before the quote, and line breaks show as
  // \r\n so each row stays one line; the multi-line row is matched only from its mark on.
  // Machine-wide rows give the full HKEY_LOCAL_MACHINE key, with two spaces instead of column
  // padding.
  for (const std::string& line : {std::string("Dovetrace              ShowAddress                    \"False\"\n"),
                                 std::string("Dovetrace              DisplayBy                      (default) \"LNFN\"\n"),
                                 std::string("(default) \"<FullName>\\r\\n<Street>\\r\\n<City>, <State>  <Zip>\\r\\n<Phone>\"\n"),
                                 "HKEY_LOCAL_MACHINE\\Software\\Quorvel\\Dovetrace  UpdateURL  (default) \"" +
                                     std::string(dovetrace::settings::download_page()) + "\"\n"})
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;
}

// What an administrator (or the package) sets machine-wide shows as such until a user sets their own.
TEST(SettingsCommand, MachineWideDefaultsAreMarkedAndGiveWayToTheUsersValue) {
  ScopedRegistry registry;
  // Written machine-wide at the full key path that the user section read below maps to, so the
  // value becomes the default that users see.
  ASSERT_EQ(dovetrace({"settings", "set", "--machine",
                       "Software\\VB and VBA Program Settings\\Quorvel\\Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2"})
                .status,
            0);
  const std::vector<std::string> get = {"settings", "get", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel"};
  // With no user value, the machine value wins over the catalogued default of 1 and gets its own
  // mark.
  EXPECT_EQ(dovetrace(get).out, "2 (machine default)\n");
  auto list = dovetrace({"settings", "list"});
  EXPECT_NE(list.out.find("SmartTagMenuLevel              \"2\" (machine default)\n"), std::string::npos) << list.out;
  // The machine value shows on the user section's row and is not repeated among the uncatalogued
  // values.
  EXPECT_EQ(list.out.find("not in the catalogue"), std::string::npos) << "listed once, as the setting it is\n"
                                                                        << list.out;
  ASSERT_EQ(dovetrace({"settings", "set", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "1"}).status, 0);
  // A user value hides the machine one and prints unmarked.
  EXPECT_EQ(dovetrace(get).out, "1\n");
  ASSERT_EQ(dovetrace({"settings", "delete", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel"}).status, 0);
  // Deleting the user value brings back the machine value, not the catalogued default.
  EXPECT_EQ(dovetrace(get).out, "2 (machine default)\n");
}

TEST(SettingsCommand, MultiLineValuesNeedEscapesToBeTypedAndPrintAsStored) {
  ScopedRegistry registry;
  // With --escapes the typed sequence \r\n becomes a carriage return and line feed, and get prints
  // the stored text as it is.
  ASSERT_EQ(dovetrace({"settings", "set", "--escapes", "Dovetrace", "InsertFormat", "<FullName>\\r\\n<Phone>"}).status, 0);
  EXPECT_EQ(dovetrace({"settings", "get", "Dovetrace", "InsertFormat"}).out, "<FullName>\r\n<Phone>\n");
  // Without --escapes backslashes are kept, so a path such as C:\new\r is stored and printed
  // unchanged.
  ASSERT_EQ(dovetrace({"settings", "set", "Dovetrace", "InsertFormat", "C:\\new\\r"}).status, 0);
  EXPECT_EQ(dovetrace({"settings", "get", "Dovetrace", "InsertFormat"}).out, "C:\\new\\r\n") << "stored as typed";

  // --machine takes the full key under HKEY_LOCAL_MACHINE; a get in other letter cases still finds
  // it, and the value lands in that hive's file.
  ASSERT_EQ(dovetrace({"settings", "set", "--machine", "Software\\Quorvel\\Dovetrace", "InstalledVersion", "3.0"}).status, 0);
  EXPECT_EQ(dovetrace({"settings", "get", "--machine", "SOFTWARE\\quorvel\\dovetrace", "installedversion"}).out, "3.0\n");
  EXPECT_NE(read_file(registry.path() / "HKEY_LOCAL_MACHINE.reg").find("\"InstalledVersion\"=\"3.0\""), std::string::npos);
}

TEST(SettingsCommand, BadUsageExitsWithTwoAndExplains) {
  ScopedRegistry registry;
  // Each case must fail with 2: no command, an unknown command or subcommand, too few words, an
  // unknown option, --machine together with --app, an empty section, or an unknown escape under
  // --escapes.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nonsense"},
      {"settings"},
      {"settings", "fetch"},
      {"settings", "get", "Dovetrace"},
      {"settings", "set", "Dovetrace", "DisplayBy"},
      {"settings", "get", "--bogus", "Dovetrace", "DisplayBy"},
      {"settings", "get", "--machine", "--app", "X", "Software\\Quorvel", "V"},
      {"settings", "get", "", "DisplayBy"},
      {"settings", "set", "--escapes", "Dovetrace", "DisplayBy", "bad \\q escape"},
  };
  for (const auto& words : cases) {
    std::string name;
    // Brackets around each word keep empty words visible in failure messages; the empty-section
    // case prints as [settings][get][][DisplayBy].
    for (const auto& w : words) name += "[" + w + "]";
    auto run = dovetrace(words);
    EXPECT_EQ(run.status, 2) << name;
    // The usage text goes to the error stream, and standard output stays empty.
    EXPECT_NE(run.err.find("Usage: dovetrace"), std::string::npos) << name << ": " << run.err;
    EXPECT_EQ(run.out, "") << name;
  }
  // Usage errors are found before anything is written, so the user hive file is never created.
  EXPECT_FALSE(std::filesystem::exists(registry.path() / "HKEY_CURRENT_USER.reg")) << "nothing was saved";

  // --help is not an error: it exits 0 with the usage on standard output.
  auto help = dovetrace({"settings", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--escapes"), std::string::npos);
}

TEST(SettingsCommand, UnreadableSettingsFileFailsWithThree) {
  ScopedRegistry registry;
  // A key line without its closing bracket makes the hive file unparsable.
  std::ofstream(registry.path() / "HKEY_CURRENT_USER.reg") << "[Software\n";
  auto run = dovetrace({"settings", "set", "Dovetrace", "DisplayBy", "FNLN"});
  // The set has to read the file before saving, so it fails with 3 instead of writing over it.
  EXPECT_EQ(run.status, 3);
  // The message names the file and the 1-based line of the fault.
  EXPECT_NE(run.err.find("HKEY_CURRENT_USER.reg, line 1: a key line must end with ']'"), std::string::npos) << run.err;
  // The file is left byte for byte as it was.
  EXPECT_EQ(read_file(registry.path() / "HKEY_CURRENT_USER.reg"), "[Software\n");
}

}  // namespace

namespace {

TEST(SettingsCommand, PasswordsAreShownOnlyWhenAskedFor) {
  dovetrace::testing::ScopedRegistry registry;
  ASSERT_EQ(dovetrace({"settings", "set", "Kestrune", "DatabasePassword", "s3cret-word"}).status, 0);
  auto list = dovetrace({"settings", "list"});
  EXPECT_EQ(list.status, 0);
  // list never prints the secret's value, and PortalAccess must not appear either.
  EXPECT_EQ(list.out.find("s3cret-word"), std::string::npos);
  EXPECT_EQ(list.out.find("PortalAccess"), std::string::npos);
  auto hidden = dovetrace({"settings", "get", "Kestrune", "DatabasePassword"});
  // Without --reveal, get treats the secret as not found: status 1, nothing on standard output,
  // and the value absent from the error stream too.
  EXPECT_EQ(hidden.status, 1);
  EXPECT_EQ(hidden.out, "");
  EXPECT_EQ(hidden.err.find("s3cret-word"), std::string::npos);
  // --reveal prints the value, and like any get it ignores letter case.
  EXPECT_EQ(dovetrace({"settings", "get", "--reveal", "kestrune", "databasepassword"}).out, "s3cret-word\n");
}

}  // namespace

namespace {

TEST(SettingsCommand, ListShowsEveryStoredValueAndNarrowsToASection) {
  dovetrace::testing::ScopedRegistry registry;
  // Saves to the user hive, a deeper subsection, an uncatalogued password name, the machine hive
  // and a second application, so list has each kind of row to show or leave out.
  const std::vector<std::vector<std::string>> saves = {
      {"Dovetrace", "ShowAddress", "False"},
      {"Dovetrace", "Custom", "hello"},
      {"dovetrace\\bluemarrow\\Extra", "Thing", "1"},
      {"Other", "MyPassword", "hunter2"},
      {"--machine", "Software\\Else", "Val", "machine"},
      {"--app", "Another", "Dovetrace", "Hidden", "by app"},
  };
  // words is a copy, so prepending settings set leaves the table unchanged.
  for (auto words : saves) {
    words.insert(words.begin(), {"settings", "set"});
    ASSERT_EQ(dovetrace(words).status, 0);
  }
  // Rows for values the catalogue does not know end with this mark.
  constexpr const char* kMark = " (not in the catalogue)\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  // A row pads the section to 23 characters and the name to 31. A 20-character section gets three
  // spaces, while the 26-character Dovetrace\bluemarrow\Extra overflows and gets one. The
  // everything case requires the catalogued ShowAddress row to carry no mark and MyPassword to
  // show only as (secret, set). Narrowing to a section matches it in any case, includes its
  // subsections and catalogued defaults, and drops other sections and the Other registry values
  // heading. --app lists only that application's values.
  const Case cases[] = {
      {"everything",
       {"settings", "list"},
       {"  Dovetrace              ShowAddress                    \"False\"\n",
        std::string("  Dovetrace              Custom                         \"hello\"") + kMark,
        std::string("  Dovetrace\\bluemarrow\\Extra Thing                          \"1\"") + kMark,
        std::string("  Other                  MyPassword                     (secret, set)") + kMark,
        std::string("  HKEY_LOCAL_MACHINE\\Software\\Else  Val  \"machine\"") + kMark,
        "Other registry values\n"},
       {"hunter2", "by app", "ShowAddress                    \"False\" (not"}},
      {"one section and those below it",
       {"settings", "list", "DOVETRACE\\Bluemarrow"},
       {"  Dovetrace\\Bluemarrow   SmartTagMenuLevel              (default) \"1\"\n",
        std::string("  Dovetrace\\bluemarrow\\Extra Thing                          \"1\"") + kMark},
       {"ShowAddress", "Custom", "MyPassword", "Other registry values", "machine"}},
      {"another application",
       {"settings", "list", "--app", "Another"},
       {std::string("  Dovetrace              Hidden                         \"by app\"") + kMark},
       {"hello", "hunter2"}},
  };
  for (const auto& c : cases) {
    auto run = dovetrace(c.words);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    for (const auto& line : c.shown) EXPECT_NE(run.out.find(line), std::string::npos) << c.name << ": " << line << run.out;
    for (const auto& text : c.not_shown) EXPECT_EQ(run.out.find(text), std::string::npos) << c.name << ": " << text;
  }
  // list takes at most one section, so a second word is bad usage.
  EXPECT_EQ(dovetrace({"settings", "list", "Dovetrace", "Extra"}).status, 2);
  // The uncatalogued MyPassword is hidden from get as it is from list, until --reveal.
  EXPECT_EQ(dovetrace({"settings", "get", "Other", "mypassword"}).out, "") << "hidden from get as well";
  EXPECT_EQ(dovetrace({"settings", "get", "--reveal", "Other", "mypassword"}).out, "hunter2\n");
}

// Every later read of the settings would pay for such a section: it is refused before saving.
TEST(SettingsCommand, SectionsDeeperThanTheRegistryAllowsAreRefused) {
  dovetrace::testing::ScopedRegistry registry;
  // section(n) builds a section of n levels; section(3) is s\s\s.
  auto section = [](std::size_t levels) {
    std::string path = "s";
    for (std::size_t i = 1; i < levels; ++i) path += "\\s";
    return path;
  };
  // Three levels lie above every section: "Software\VB and VBA Program Settings\Quorvel".
  auto refused = dovetrace({"settings", "set", section(2000), "K", "v"});
  // 2000 levels plus the three above make 2003, over the limit of 512, so the set exits 2 and the
  // message gives the count.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("SECTION is too deep: the settings key would have 2003 levels and may have at most 512"),
            std::string::npos)
      << refused.err;
  // 510 levels make 513, one too many.
  EXPECT_EQ(dovetrace({"settings", "set", section(510), "K", "v"}).status, 2);
  EXPECT_FALSE(std::filesystem::exists(registry.path() / "HKEY_CURRENT_USER.reg")) << "nothing was saved";

  // 509 levels make exactly 512, the deepest section accepted, and it reads back.
  ASSERT_EQ(dovetrace({"settings", "set", section(509), "K", "deepest"}).status, 0);
  EXPECT_EQ(dovetrace({"settings", "get", section(509), "K"}).out, "deepest\n");
}

}  // namespace
