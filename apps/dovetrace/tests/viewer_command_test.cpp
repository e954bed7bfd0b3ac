/*
 * Runs dovetrace viewer with arguments it must refuse and checks the exit status and the first
 * line of the error stream, where the reason comes before any usage text. The results files are
 * made in a TempDir: a named pipe, a document one listing past the bound, and plain text that is
 * no XML.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace {

using dovetrace::testing::TempDir;

// Returns the text up to the first line feed, or all of it when there is none, since find then
// gives npos and substr runs to the end.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// What `dovetrace viewer` refuses, it refuses before any window opens: bad usage with status 2, a
// results file it cannot show with status 3, each with its reason on the first line.
TEST(ViewerCommand, RefusesBadArgumentsAndUnreadableResultsBeforeAnyWindow) {
  const TempDir folder;
  const auto fifo = (folder.path() / "results.xml").string();
  // The named pipe is a results file that is not a regular file. Opening it for reading would wait
  // for a writer, so the cases that reach it show it is refused without being read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string many = "<RESULTS><INFO><STATUS>OK</STATUS></INFO><LISTINGS>";
  // The loop runs for i from 0 to 100000 inclusive, writing 100001 listings, the count the refusal
  // reports.
  for (int i = 0; i <= 100'000; ++i) many += "<LISTING/>";
  const auto too_many = folder.write("many.xml", many + "</LISTINGS></RESULTS>").string();
  const auto not_xml = folder.write("text.xml", "Server too busy").string();
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string said;
  };
  const std::string bad_lookup = "dovetrace viewer: --lookup takes a number from 1 to 5";
  const std::string unread = "dovetrace viewer: Cannot read " + fifo + ": it is not a regular file";
  // Usage errors exit 2 even though the pipe is named, so arguments are checked before the results
  // file. --lookup 12 is refused for its length, while 1 and 5, the ends of the range, pass and
  // reach the pipe, exiting 3.
  const Case cases[] = {
      {"--lookup 0", {"--results", fifo, "--lookup", "0"}, 2, bad_lookup},
      {"--lookup 6", {"--results", fifo, "--lookup", "6"}, 2, bad_lookup},
      {"--lookup 12", {"--results", fifo, "--lookup", "12"}, 2, bad_lookup},
      {"--lookup 1 is taken", {"--results", fifo, "--lookup", "1"}, 3, unread},
      {"--lookup 5 is taken", {"--results", fifo, "--lookup", "5"}, 3, unread},
      {"--lookup without --results", {"--lookup", "2"}, 2, "dovetrace viewer: --lookup and --single go with --results"},
      {"--single without --results", {"--single"}, 2, "dovetrace viewer: --lookup and --single go with --results"},
      {"--results with --business", {"--results", fifo, "--business"}, 2,
       "dovetrace viewer: --results shows listings: --business, --name and --state are for the search form"},
      {"--results with --name", {"--results", fifo, "--name", "Ann Lee"}, 2,
       "dovetrace viewer: --results shows listings: --business, --name and --state are for the search form"},
      {"--results with --state", {"--results", fifo, "--state", "WA"}, 2,
       "dovetrace viewer: --results shows listings: --business, --name and --state are for the search form"},
      {"a word too many", {"Smith"}, 2, "dovetrace viewer: expected no other words, got 1 argument(s)"},
      {"results past the listing bound", {"--results", too_many}, 3,
       "dovetrace viewer: " + too_many + ": The directory's answer holds too many listings to show (100001)."},
      {"results that are no answer", {"--results", not_xml}, 3,
       "dovetrace viewer: " + not_xml + " holds no listings document"},
  };
  for (const auto& c : cases) {
    // Each case's words follow the command word viewer.
    std::vector<std::string> words{"viewer"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const auto run = dovetrace::testing::run_program(DOVETRACE_PROGRAM, words);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_EQ(first_line(run.err), c.said) << c.name;
  }
}

}  // namespace
