#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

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

  const std::string first = directory_client::local_directory_server();
  EXPECT_EQ(directory_client::local_directory_server(), first) << "a running directory is reused";
  directory_client::DirectoryWebService service;
  const std::string answer = service.wsm_SearchByName("A", "B", "Quill", "EQ", "", "", "", "", 0);
  EXPECT_NE(answer.find("<LAST>Quill</LAST>"), std::string::npos) << answer;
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

}  // namespace
}  // namespace dovetrace::directory
