#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace {

using dovetrace::testing::ProgramRun;
using dovetrace::testing::run_program;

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
  EXPECT_NE(run.err.find("cannot read \"/nonexistent/letter.txt\""), std::string::npos) << run.err;
}

}  // namespace
