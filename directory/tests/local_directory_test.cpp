#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/launcher/launcher.h"
#include "platform/testing/temp_dir.h"
#include "service/directory_client/directory_web_service.h"
#include "service/directory_client/local_directory.h"
#include "service/directory_client/search_settings.h"
#include "service/settings/settings.h"

namespace dovetrace::directory {
namespace {

using dovetrace::testing::ScopedEnv;

// A new user with only the package's machine-wide "DirectoryServer" of "local": the first look-up
// starts their directory, which answers from the address book the viewer writes to.
TEST(LocalDirectory, AnswersANewUserFromTheirAddressBookAndIsReused) {
  dovetrace::testing::ScopedRegistry registry;
  dovetrace::testing::TempDir home;
  const ScopedEnv runtime("XDG_RUNTIME_DIR", (home.path() / "run").string());
  const ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
  const ScopedEnv program("DOVETRACE_DIRECTORY_PROGRAM", DOVETRACE_DIRECTORY_PROGRAM);
  home.write("data/contacts/default/ann.vcf",
             "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Quill\r\nN:Quill;Ann;;;\r\n"
             "ADR:;;12 Elm St;Boise;ID;83702;\r\nTEL:(208) 555-0100\r\nEND:VCARD\r\n");
  settings::SaveSetting(settings::kApplication, directory_client::kSection, directory_client::kDirectoryServerKey,
                        directory_client::kLocalDirectory);
  // The machine's sources, from the folder that stands in for the machine's configuration: lines this
  // user cannot open are left out, and the address book still answers.
  home.write("team/al.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Al Quill\r\nN:Quill;Al;;;\r\n"
                            "ADR:;;3 Oak St;Nampa;ID;83651;\r\nEND:VCARD\r\n");
  std::ofstream(registry.path() / "directory.conf")
      << "vcard:" << (home.path() / "team").string() << "\n"
      << "ldap://127.0.0.1:9/dc=example,dc=org?bind=cn=reader,dc=example,dc=org&password-file=~/no-such-file\n"
      << "ldap://127.0.0.1:9/dc=example,dc=org?password-file=" << home.write("open-password", "x\n").string()
      << "&bind=cn=reader\n"
      << "written:wrong\n";

  const std::string first = directory_client::local_directory_server();
  EXPECT_EQ(directory_client::local_directory_server(), first) << "a running directory is reused";
  directory_client::DirectoryWebService service;
  const std::string answer = service.wsm_SearchByName("A", "B", "Quill", "EQ", "", "", "", "", 0);
  EXPECT_NE(answer.find("<LAST>Quill</LAST>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<CITY>Nampa</CITY>"), std::string::npos) << "the machine's sources are asked too";
  EXPECT_NE(answer.find("<SOURCE>vcard:" + (home.path() / "data/contacts").string() + "</SOURCE>"),
            std::string::npos)
      << answer;

  // One that has gone is started again; this test's directory goes with the test.
  const auto running_pid = [&] {
    std::ifstream file(home.path() / "run/dovetrace/directory");
    std::string address;
    pid_t pid = -1;
    file >> address >> pid;
    return pid;
  };
  const pid_t pid = running_pid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  std::string again = first;
  for (int i = 0; i < 100 && again == first; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    again = directory_client::local_directory_server();
  }
  EXPECT_NE(again, first);
  EXPECT_NE(running_pid(), pid);
  kill(running_pid(), SIGTERM);
}

// A directory that does not start (it ends at once, or says something else and lingers, as one that
// is still reading a large address book lingers past the wait) is ended with the look-up that
// started it: none is left running unrecorded, one per failed look-up.
TEST(LocalDirectory, AFailedStartLeavesNoDirectoryRunning) {
  namespace fs = std::filesystem;
  dovetrace::testing::TempDir home;
  const ScopedEnv runtime("XDG_RUNTIME_DIR", (home.path() / "run").string());
  const ScopedEnv program("DOVETRACE_DIRECTORY_PROGRAM", (home.path() / "directory").string());
  const struct Case {
    const char* name;
    const char* script;
    const char* error;
  } cases[] = {
      {"ends at once", "exit 1", "ended before it said where it listens"},
      {"says something else and lingers", "echo 'loading 100000 cards'; exec sleep 30",
       "said \"loading 100000 cards\" instead of where it listens"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pid_file = home.path() / "pid";
    fs::remove(pid_file);
    fs::permissions(home.write("directory", fmt::format("#!/bin/sh\necho $$ > '{}'\n{}\n", pid_file.string(), c.script)),
                    fs::perms::owner_all);
    try {
      (void)directory_client::local_directory_server();
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find((home.path() / "run/dovetrace/directory.log").string()), std::string::npos)
          << e.what();
    }
    std::ifstream pid_text(pid_file);
    pid_t pid = -1;
    ASSERT_TRUE(pid_text >> pid);
    EXPECT_NE(kill(pid, 0), 0) << "left running";
    EXPECT_FALSE(fs::exists(home.path() / "run/dovetrace/directory")) << "an address recorded";
  }
}

// Two users of one machine. The first one's look-up starts their directory; the second finds its port
// (the listening sockets and their owners are public) and asks it, as any local user can: every way in
// is refused, and the secret that would open it is nowhere the second one can read. Users are numbers
// without an account (setpriv), so the test touches none of the machine's configuration.
TEST(LocalDirectory, AnswersOnlyTheUserWhoStartedIt) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  namespace fs = std::filesystem;
  constexpr unsigned kAnn = 61'001, kBob = 61'002;
  dovetrace::testing::TempDir machine;
  fs::permissions(machine.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path home = machine.path() / "ann";
  machine.write("ann/data/contacts/default/ann.vcf",
                "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Quill\r\nN:Quill;Ann;;;\r\n"
                "ADR:;;12 Elm St;Boise;ID;83702;\r\nTEL:(208) 555-0100\r\nEND:VCARD\r\n");
  fs::create_directories(home / "run");
  fs::create_directories(home / "settings");
  for (const auto& entry : fs::recursive_directory_iterator(home)) ASSERT_EQ(chown(entry.path().c_str(), kAnn, kAnn), 0);
  ASSERT_EQ(chown(home.c_str(), kAnn, kAnn), 0);
  fs::permissions(home, fs::perms::owner_all);
  fs::permissions(home / "run", fs::perms::owner_all);

  const auto as = [](unsigned user, std::vector<std::string> words) {
    std::vector<std::string> args{"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                                  "--clear-groups", "--"};
    args.insert(args.end(), words.begin(), words.end());
    return launcher::run_for_output("setpriv", args);
  };
  const std::vector<std::string> ann_environment{
      "env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
      "XDG_DATA_HOME=" + (home / "data").string(), "DOVETRACE_REGISTRY_DIR=" + (home / "settings").string(),
      "DOVETRACE_DIRECTORY_PROGRAM=" DOVETRACE_DIRECTORY_PROGRAM};
  const auto as_ann = [&](std::vector<std::string> words) {
    std::vector<std::string> all = ann_environment;
    all.insert(all.end(), words.begin(), words.end());
    return as(kAnn, all);
  };
  ASSERT_EQ(as_ann({DOVETRACE_PROGRAM, "settings", "set", "Dovetrace\\Bluemarrow", "DirectoryServer", "local"})
                .exit_status,
            0);
  const auto looked_up = as_ann({DOVETRACE_PROGRAM, "lookup", "name", "Quill"});
  ASSERT_EQ(looked_up.exit_status, 0) << looked_up.out;
  ASSERT_NE(looked_up.out.find("Quill"), std::string::npos) << looked_up.out;

  std::string address;
  pid_t pid = -1;
  std::ifstream(home / "run/dovetrace/directory") >> address >> pid;
  ASSERT_GT(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() { kill(pid, SIGTERM); }
  } stop{pid};
  const auto port_end = address.find('/', 7);
  const std::string port_only = address.substr(0, port_end);  // http://127.0.0.1:PORT, all that Bob can see
  const std::string secret = address.substr(port_end + 1);
  ASSERT_EQ(secret.size(), 64u) << address;

  const std::string service = "/WebServices/DirectoryAssistance2.asmx";
  const std::string call =
      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<SearchByName xmlns=\"http://localhost/webservices/\"><str_LastName>Quill</str_LastName>"
      "<str_FirstNameMatch>B</str_FirstNameMatch>"
      "<str_LastNameMatch>EQ</str_LastNameMatch></SearchByName></soap:Body></soap:Envelope>";
  const std::vector<std::string> curl{"curl", "-s", "-w", "\n%{http_code}", "-H", "Content-Type: text/xml"};
  const auto bob_asks = [&](const std::string& url, bool post) {
    std::vector<std::string> words = curl;
    if (post) words.insert(words.end(), {"--data-binary", call});
    words.push_back(url);
    return as(kBob, words).out;
  };
  for (const auto& [name, url, post] : std::vector<std::tuple<const char*, std::string, bool>>{
           {"the description", port_only + service + "?wsdl", false},
           {"a search", port_only + service, true},
           {"a search at the root", port_only + "/", true},
       }) {
    SCOPED_TRACE(name);
    const std::string answer = bob_asks(url, post);
    EXPECT_TRUE(answer.ends_with("\n403")) << answer;
    EXPECT_EQ(answer.find("Boise"), std::string::npos) << answer;
  }
  // What Bob can read of Ann's: not her folder or the file in it, and no secret on the directory's command line.
  struct stat address_file {};
  ASSERT_EQ(stat((home / "run/dovetrace/directory").c_str(), &address_file), 0);
  EXPECT_EQ(address_file.st_mode & 0777, 0600u);
  EXPECT_EQ(address_file.st_uid, kAnn);
  EXPECT_NE(as(kBob, {"cat", (home / "run/dovetrace/directory").string()}).exit_status, 0);
  const auto command_line = as(kBob, {"cat", fmt::format("/proc/{}/cmdline", pid)});
  EXPECT_EQ(command_line.exit_status, 0);
  EXPECT_EQ(command_line.out.find(secret), std::string::npos) << command_line.out;
  EXPECT_NE(as(kBob, {"cat", fmt::format("/proc/{}/environ", pid)}).exit_status, 0);
  // Ann's own address still answers her.
  EXPECT_NE(as(kAnn, {curl[0], curl[1], "-H", "Content-Type: text/xml", "--data-binary", call, address + service})
                .out.find("Boise"),
            std::string::npos);
}

}  // namespace
}  // namespace dovetrace::directory
