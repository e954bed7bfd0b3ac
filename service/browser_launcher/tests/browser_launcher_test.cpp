/*
 * Runs both launchers against a private registry, a PATH holding only one temporary folder of stub
 * programs, and a recording launcher that notes each program started and each address handed to
 * the desktop default without running anything. The table test sets the three registry values and
 * checks, for the viewer and the add-in alike, which program got the address or whether the
 * default opened it. The other tests cover a failed start and an unreadable registry, and check
 * that the add-in never shows a message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/automation/error.h"
#include "platform/launcher/recording_launcher.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_dir.h"
#include "platform/ui/fake_ui.h"
#include "service/browser_launcher/browser_launcher.h"

namespace dovetrace::browser_launcher {
namespace {

using launcher::RecordingLauncher;
using Started = RecordingLauncher::Started;

// Holds &, quotes, a space and a semicolon, so a recorded argument equal to it shows the address
// went over whole as one argument, with nothing split or quoted by a shell.
constexpr const char* kAddress = "http://maker.test/Download/Tagwell.exe?a=1&b=\"two words\";x";

void set_hklm_default(std::string_view key, const std::string& value) {
  registry::set_value(registry::Root::LocalMachine, key, "", value);
}

// A private registry, a recording launcher, and a PATH of one folder holding the programs a case
// installs.
class BrowserLauncher : public ::testing::Test {
 protected:
  // Each program is a shell-script stub in bin/, the folder on PATH; mode 0644 gives a file that
  // exists but is not executable. Returns the absolute path.
  std::string install_program(const std::string& name, bool executable = true) {
    const auto path = programs_.write("bin/" + name, "#!/bin/sh\n");
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path.string();
  }
  [[nodiscard]] std::string bin() const { return (programs_.path() / "bin").string(); }

  testing::ScopedRegistry registry_;
  testing::TempDir programs_;
  // Declared after programs_ because its initializer reads programs_.path(), and members are built
  // in declaration order. PATH then holds only bin/, so a name counts as installed only when a
  // case installed it.
  testing::ScopedEnv path_{"PATH", (programs_.path() / "bin").string()};
  RecordingLauncher recorder_;
  launcher::ScopedLauncher scoped_launcher_{recorder_};
  ui::FakeUi ui_;
  ui::ScopedUi scoped_ui_{ui_};
};

TEST_F(BrowserLauncher, ProgramChoice) {
  struct Case {
    const char* name;
    std::string application;   // the default browser's DDE application name
    std::string iexplore;      // App Paths value of iexplore.exe
    std::string netscape;      // App Paths value of netscape.exe
    std::vector<Started> started;
    bool opened_default;
  };
  const std::string firefox = install_program("firefox");
  const std::string mozilla = install_program("mozilla");
  // Installed only under the upper-cased name: the "mybrowser" case starts it because the
  // registered name comes back upper-cased and is then found on PATH.
  install_program("MYBROWSER");
  const std::string not_executable = install_program("readme.txt", false);
  // In the "firefox" case the name becomes "FIREFOX", which PATH lacks since only the lower-case
  // stub is installed, so the desktop default opens the address.
  const Case cases[] = {
      {"iexplore, lower case: its App Paths value", "iexplore", firefox, mozilla, {{firefox, {kAddress}}}, false},
      {"IExplorer, mixed case", "IExplorer", firefox, "", {{firefox, {kAddress}}}, false},
      {"NETSCAPE", "NETSCAPE", firefox, mozilla, {{mozilla, {kAddress}}}, false},
      {"nsshell", "nsshell", "", mozilla, {{mozilla, {kAddress}}}, false},
      {"quoted App Paths value", "IEXPLORE", "\"" + firefox + "\"", "", {{firefox, {kAddress}}}, false},
      {"another browser, found on PATH by its upper-cased name", "mybrowser", firefox, "",
       {{"MYBROWSER", {kAddress}}}, false},
      {"another browser whose upper-cased name is not installed", "firefox", "", "", {}, true},
      {"App Paths value written for another system", "iexplore",
       "C:\\Program Files\\Internet Explorer\\iexplore.exe", "", {}, true},
      {"App Paths value names a file that is not a program", "iexplore", not_executable, "", {}, true},
      {"App Paths value names a folder", "iexplore", bin(), "", {}, true},
      {"App Paths value is a relative path", "iexplore", "bin/firefox", "", {}, true},
      {"nothing registered", "", "", "", {}, true},
  };
  for (const auto& c : cases) {
    // All three values are written every time, empty ones too, so nothing from the previous case
    // is still registered.
    set_hklm_default(kDefaultBrowserKey, c.application);
    set_hklm_default(kInternetExplorerKey, c.iexplore);
    set_hklm_default(kNetscapeKey, c.netscape);
    for (const bool viewer : {true, false}) {
      // A fresh recorder per run keeps each launcher's starts and opens apart; it stands in for
      // the fixture's launcher only while in scope.
      RecordingLauncher recorder;
      const launcher::ScopedLauncher scoped(recorder);
      if (viewer)
        ViewerLaunchBrowser(kAddress);
      else
        AddInLaunchBrowser(kAddress);
      const std::string flavour = viewer ? " (viewer)" : " (add-in)";
      EXPECT_EQ(recorder.started(), c.started) << c.name << flavour;
      EXPECT_EQ(recorder.opened(), c.opened_default ? std::vector<std::string>{kAddress} : std::vector<std::string>{})
          << c.name << flavour;
    }
  }
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(BrowserLauncher, RegistryNamesTheProgram) {
  set_hklm_default(kDefaultBrowserKey, "Opera");
  const auto read = [](std::string_view key) { return registry::get_value(registry::Root::LocalMachine, key, "").value_or(""); };
  EXPECT_EQ(RegisteredBrowserProgram(read), "OPERA");
  set_hklm_default(kDefaultBrowserKey, "iExplore");
  set_hklm_default(kInternetExplorerKey, "C:\\PROGRA~1\\INTERN~1\\iexplore.exe");
  // A matched browser name returns its App Paths value unchanged, even one written for another
  // system; rejecting it is left to is_startable_program.
  EXPECT_EQ(RegisteredBrowserProgram(read), "C:\\PROGRA~1\\INTERN~1\\iexplore.exe");
}

TEST_F(BrowserLauncher, ViewerReportsAFailureTheAddInIgnores) {
  struct Case {
    const char* name;
    std::string application;
    const char* missing;  // what the launcher fails to start
  };
  const std::string firefox = install_program("firefox");
  const Case cases[] = {
      {"browser program fails to start", "iexplore", nullptr},
      {"desktop default fails to open", "", "xdg-open"},
  };
  set_hklm_default(kInternetExplorerKey, firefox);
  for (const auto& c : cases) {
    set_hklm_default(kDefaultBrowserKey, c.application);
    RecordingLauncher recorder;
    // The first case fails the App Paths program itself; the second has no application registered,
    // so only the desktop opener is tried and made to fail.
    recorder.set_missing(c.missing ? c.missing : firefox);
    const launcher::ScopedLauncher scoped(recorder);
    EXPECT_THROW(ViewerLaunchBrowser(kAddress), automation::AutomationError) << c.name;
    EXPECT_NO_THROW(AddInLaunchBrowser(kAddress)) << c.name;
    // One attempt per launcher: a browser that exists but fails to start is not retried through
    // the desktop default.
    EXPECT_EQ(recorder.started().size() + recorder.opened().size(), 2u) << c.name;  // both tried once
  }
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(BrowserLauncher, UnreadableRegistryStillOpensTheAddress) {
  // Garbage in the machine hive makes registry reads fail; the folder is created first so the
  // write can succeed.
  std::filesystem::create_directories(registry::hive_file(registry::Root::LocalMachine).parent_path());
  std::ofstream(registry::hive_file(registry::Root::LocalMachine)) << "this is not a hive\n[";
  AddInLaunchBrowser(kAddress);
  EXPECT_TRUE(ui_.messages().empty());  // the add-in shows nothing
  ViewerLaunchBrowser(kAddress);
  ASSERT_FALSE(ui_.messages().empty());  // the viewer's reader reports what it could not read
  EXPECT_NE(ui_.messages().front().text.find("CRegistry::QuorvelGetSetting"), std::string::npos);
  // Both launchers still fell back to the desktop default, once each.
  EXPECT_EQ(recorder_.opened(), (std::vector<std::string>{kAddress, kAddress}));
}

}  // namespace
}  // namespace dovetrace::browser_launcher
