#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/launcher/launcher.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using dovetrace::launcher::Child;
using dovetrace::launcher::StartPlan;
using dovetrace::launcher::spawn;
using dovetrace::launcher::Stream;
using dovetrace::testing::ProgramRun;
using dovetrace::testing::read_file;
using dovetrace::testing::run_program;
using dovetrace::testing::ScopedEnv;
using dovetrace::testing::TempDir;

ProgramRun dovetrace(const std::vector<std::string>& args) { return run_program(DOVETRACE_PROGRAM, args); }

// The first capture of `pattern` in `text`, "" when it does not occur.
std::string find(const std::string& text, const char* pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

bool accepts_connections(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(sock);
  return connected;
}

// The program started with its output in `output`.
Child start(const std::vector<std::string>& words, const fs::path& output) {
  StartPlan plan(DOVETRACE_PROGRAM, words);
  plan.out = Stream::file(output.string(), O_WRONLY | O_CREAT | O_TRUNC);
  plan.err = Stream::null();
  return spawn(plan);
}

// Waits at most `limit` for the program to end; whether it did (it is killed when it did not).
bool ended_within(Child& program, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (program.try_wait()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  (void)program.stop(std::chrono::milliseconds(0));
  return false;
}

// What the demo leaves behind: nothing running, no folder.
void expect_cleaned_up(const ProgramRun& run) {
  const std::string port = find(run.out, R"(Sample directory: http://127\.0\.0\.1:(\d+)/)");
  ASSERT_FALSE(port.empty()) << run.out;
  EXPECT_FALSE(accepts_connections(std::stoi(port))) << "the sample directory is still listening";
  const std::string folder = find(run.out, R"(throwaway folder: (\S+))");
  ASSERT_FALSE(folder.empty()) << run.out;
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(DemoCommand, InsertsTheExampleLettersContactsFromTheSampleDirectory) {
  const ProgramRun run = dovetrace({"demo"});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.err, "");
  // What was recognized, what was looked up, and what the verbs showed and typed.
  EXPECT_NE(run.out.find("line 17  Address  455 Alder St, Portland, OR 97204"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(R"(look-up: wsm_SearchByName("Laura", "B", "Whitfield", "EQ", "", "", "", "", 0))"),
            std::string::npos);
  EXPECT_NE(run.out.find(R"(look-up: wsm_SearchByAddress("455", "Alder+St", "Portland", "OR", 0))"), std::string::npos);
  EXPECT_NE(run.out.find("message: Sorry. No listings for 1-800-FLOWERS were found."), std::string::npos);
  EXPECT_NE(run.out.find("to the results viewer (\"Contact Info From Bluemarrow\"), 2 records:"), std::string::npos);
  const std::string typed = run.out.substr(run.out.find("Text typed into the document:"));
  for (const char* block : {"  | Laura Whitfield\n  | 1420 Harbor View Rd\n  | Seattle, WA  98101\n  | (206) 555-0142\n",
                            "  | Daniel Okafor\n  | 3127 N Proctor St\n  | Tacoma, WA  98407\n",
                            "  | Northgate Supply Co.\n  | Sales\n  | 88 Commerce Way\n",
                            "  | Martin Holloway\n  | 2210 S 19th St\n  | Tacoma, WA  98405\n"})
    EXPECT_NE(typed.find(block), std::string::npos) << block << "\nnot in\n" << typed;
  expect_cleaned_up(run);
}

// The person is found by the system's own recognizers, or taken from the word processor's own tags.
TEST(DemoCommand, TakesAnotherLetterAndItsTags) {
  dovetrace::testing::TempDir folder;
  const auto letter = folder.write("note.txt", "Ask Priya Raman (503) 555-0119 about it.\n");
  const auto tags = folder.write("tags.json",
                                 R"([{"type": "urn:schemas-microsoft-com:office:smarttags#PersonName", "text": "Priya Raman"}])");
  for (const auto& args : {std::vector<std::string>{"demo", "--letter", letter.string()},
                           std::vector<std::string>{"demo", "--letter", letter.string(), "--office-tags", tags.string()}}) {
    const ProgramRun run = dovetrace(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("[1] Person \"Priya Raman\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  | Priya Raman\n  | 455 Alder St\n  | Portland, OR  97204\n  | (503) 555-0119\n"),
              std::string::npos)
        << run.out;
    expect_cleaned_up(run);
  }
}

TEST(DemoCommand, AMissingLetterIsAUsageError) {
  const ProgramRun run = dovetrace({"demo", "--letter", "/nonexistent/letter.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Cannot read /nonexistent/letter.txt: No such file or directory"), std::string::npos) << run.err;
}

// A demo ended from outside (kill, Ctrl-C, a closed terminal) leaves nothing running and no
// folder; one killed outright leaves its folder only until the next demo starts.
TEST(DemoCommand, EndedFromOutsideItLeavesNothingRunningAndNoFolder) {
  TempDir temporary;
  ScopedEnv tmpdir("TMPDIR", temporary.path().string());
  // The viewer's web panes: their sandbox cannot run as root, and in the sanitizer build their own
  // code deletes through another type than it made.
  ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", "1");
  ScopedEnv sanitizer("ASAN_OPTIONS", "detect_leaks=1:new_delete_type_mismatch=0");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int signal;
    bool folder_stays;
  };
  const Case cases[] = {
      {"viewer, TERM", {"viewer", "--demo"}, SIGTERM, false},
      {"viewer, Ctrl-C", {"viewer", "--demo"}, SIGINT, false},
      {"viewer, terminal closed", {"viewer", "--demo"}, SIGHUP, false},
      {"command line demo, TERM", {"demo"}, SIGTERM, false},
      {"viewer, killed outright", {"viewer", "--demo"}, SIGKILL, true},
  };
  fs::path left_behind;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto output = temporary.path() / "output.txt";
    Child program = start(c.words, output);
    std::string printed;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (printed.find("Sample directory: ") == std::string::npos || printed.find("throwaway folder") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << printed;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      printed = read_file(output);
    }
    const std::string port = find(printed, R"(Sample directory: http://127\.0\.0\.1:(\d+)/)");
    const fs::path folder = find(printed, R"(throwaway folder: (\S+))");
    ASSERT_FALSE(port.empty() || folder.empty()) << printed;
    if (c.words[0] == "viewer") std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the window is open
    program.signal(c.signal);
    ASSERT_TRUE(ended_within(program, std::chrono::seconds(20)));
    // The sample directory ends on its own when its parent is killed outright: give it a moment.
    for (int i = 0; i < 100 && accepts_connections(std::stoi(port)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(accepts_connections(std::stoi(port))) << "the sample directory is still listening";
    EXPECT_EQ(fs::exists(folder), c.folder_stays) << folder;
    if (c.folder_stays) left_behind = folder;
  }
  // The next demo clears away the folder that no demo holds any more.
  ASSERT_FALSE(left_behind.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a folder this young may be starting still
  const auto next = dovetrace({"demo"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_FALSE(fs::exists(left_behind));
}

}  // namespace
