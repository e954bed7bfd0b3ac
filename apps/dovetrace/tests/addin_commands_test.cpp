/*
 * End-to-end tests that run the built dovetrace program as a child process, each test holding a
 * ScopedRegistry while it runs. The dictionary tests point CommonPath at a temporary folder. They
 * check exit statuses, the listed names, the encoding of CompanyDictionary.xml and what several
 * concurrent processes leave in it. The update-check test uses a directory server and then
 * loopback HTTP servers as the maker's site and a shell script as the browser. It checks printed
 * versions, the install question and how bad answers are reported. The last test replays the
 * README's automation example and checks each answer line against the README.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "platform/testing/loopback_http_server.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"
#include "directory/directory_server.h"

namespace {

using dovetrace::testing::read_file;
using dovetrace::testing::ScopedRegistry;
using dovetrace::testing::TempDir;

// Runs the program with the given words and standard input; status, out and err come back in the
// ProgramRun.
dovetrace::testing::ProgramRun dovetrace(const std::vector<std::string>& words, const std::string& input = "") {
  return dovetrace::testing::run_program(DOVETRACE_PROGRAM, words, input);
}

TEST(DictionaryCommand, AddsAndRemovesAnyNameAsTextWithoutLosingTheFile) {
  ScopedRegistry registry;
  TempDir folder;
  // Every later dictionary command finds its file through this setting, so the file lives in the
  // test's folder.
  ASSERT_EQ(dovetrace({"settings", "set", "Dovetrace", "CommonPath", folder.path().string()}).status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
  };
  // The cases run in order and build on each other. The first fails with 3 because no dictionary
  // exists yet. The padded add is trimmed of spaces and CR LF, so adding the trimmed text next is
  // a duplicate (1). "avery" differs in case from every stored name, so its removal finds nothing
  // (1), while "Avery", one of the names create writes, is removed. Blank and missing names are
  // usage errors (2).
  const Case cases[] = {
      {"a missing dictionary cannot be added to", {"dictionary", "add", "Acme"}, 3},
      {"create", {"dictionary", "create"}, 0},
      {"the selection's spaces and line breaks go", {"dictionary", "add", " Say \"Hi\" & <Co>\r\n"}, 0},
      {"already there", {"dictionary", "add", "Say \"Hi\" & <Co>"}, 1},
      {"another letter case is another name", {"dictionary", "add", "AVERY"}, 0},
      {"quotes and brackets stay text", {"dictionary", "add", "O'Brien'] | //*[\""}, 0},
      {"Latin-1", {"dictionary", "add", "Café"}, 0},
      {"remove exactly", {"dictionary", "remove", "avery"}, 1},
      {"remove", {"dictionary", "remove", "Avery"}, 0},
      {"blank", {"dictionary", "add", " \r\n"}, 2},
      {"no name", {"dictionary", "remove"}, 2},
  };
  for (const auto& c : cases) {
    const auto run = dovetrace(c.words);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
  }
  // Names keep file order: the names create writes first, then each added name in the order it was
  // added; "Avery" is gone and "AVERY" stays.
  EXPECT_EQ(dovetrace({"dictionary", "list"}).out,
            "Microsoft\nQuorvel\nSay \"Hi\" & <Co>\nAVERY\nO'Brien'] | //*[\"\nCafé\n");
  EXPECT_EQ(dovetrace({"settings", "get", "Dovetrace", "LastSavedCompany"}).out, "Avery\n");
  const std::string bytes = read_file(folder.path() / "CompanyDictionary.xml");
  // rfind at position 0 tests for a prefix, so the file must begin with the ISO-8859-1
  // declaration, and "Café" must be stored with the single byte 0xE9.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u);
  EXPECT_NE(bytes.find("Caf\xE9"), std::string::npos);

  // A dictionary the add-in cannot change is reported for what it is, and left as it is.
  struct Broken {
    const char* name;
    std::string bytes;
    std::string err_part;
  };
  // Each broken file must fail the add with status 3, name its problem on stderr and keep its
  // bytes unchanged.
  const Broken broken[] = {
      {"malformed", "<Companies><Company>Avery</Compan", "The dictionary is malformed and was left as it is: "},
      {"no Companies element", "<Names/>", "has no Companies element"},
  };
  for (const auto& b : broken) {
    folder.write("CompanyDictionary.xml", b.bytes);
    const auto run = dovetrace({"dictionary", "add", "Acme"});
    EXPECT_EQ(run.status, 3) << b.name;
    EXPECT_NE(run.err.find(b.err_part), std::string::npos) << b.name << ": " << run.err;
    EXPECT_EQ(read_file(folder.path() / "CompanyDictionary.xml"), b.bytes) << b.name;
  }
  std::filesystem::remove(folder.path() / "CompanyDictionary.xml");
  // With the file deleted, add still fails and reports where it looked.
  EXPECT_NE(dovetrace({"dictionary", "add", "Acme"}).err.find("There is no dictionary at "), std::string::npos);
}

// Every change reads the file, changes it and replaces it: without one lock over all three, processes
// that change the dictionary at once each save their own copy and lose the others' names.
TEST(DictionaryCommand, ChangesFromSeveralProcessesAtOnceLoseNothing) {
  ScopedRegistry registry;
  TempDir folder;
  ASSERT_EQ(dovetrace({"settings", "set", "Dovetrace", "CommonPath", folder.path().string()}).status, 0);
  ASSERT_EQ(dovetrace({"dictionary", "create"}).status, 0);
  // Four adders each add 15 names while a fifth thread removes the 15 seeded names, so five
  // processes change the file at once.
  constexpr int kAdders = 4, kNames = 15;
  // Seeded one at a time first: a removal of a name that is not there would exit 1 and count as a
  // failure.
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(dovetrace({"dictionary", "add", "Gone " + std::to_string(i)}).status, 0);

  std::atomic<int> failures = 0;
  std::vector<std::thread> processes;
  for (int p = 0; p < kAdders; ++p)
    processes.emplace_back([&, p] {
      for (int i = 0; i < kNames; ++i)
        if (dovetrace({"dictionary", "add", "Name " + std::to_string(p) + "." + std::to_string(i)}).status != 0)
          ++failures;
    });
  processes.emplace_back([&] {
    for (int i = 0; i < kNames; ++i)
      if (dovetrace({"dictionary", "remove", "Gone " + std::to_string(i)}).status != 0) ++failures;
  });
  for (auto& p : processes) p.join();
  EXPECT_EQ(failures, 0);

  // Expected: the 3 names create writes plus 4 × 15 = 60 added names, none of the removed ones, so
  // 63 lines.
  std::set<std::string> expected = {"Avery", "Microsoft", "Quorvel"};
  for (int p = 0; p < kAdders; ++p)
    for (int i = 0; i < kNames; ++i) expected.insert("Name " + std::to_string(p) + "." + std::to_string(i));
  std::set<std::string> listed;
  std::istringstream lines(dovetrace({"dictionary", "list"}).out);
  // insert reports false for a repeat, so a name written twice fails here as well as in the set
  // comparison.
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(listed.insert(line).second) << "twice: " << line;
  EXPECT_EQ(listed, expected);
}

TEST(UpdateCheckCommand, PrintsBothVersionsAndAsksOnlyWhenAsked) {
  ScopedRegistry registry;
  TempDir folder;
  dovetrace::directory::DirectoryServerSettings settings;
  settings.database = folder.path() / "listings.sqlite";
  settings.newest_version = "2.1";
  // This server is the maker's site for the first checks and publishes 2.1 as the newest version.
  dovetrace::directory::DirectoryServer site(std::move(settings));

  // A browser that writes down the address it was given.
  const auto browser = folder.write("browser.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\n");
  ASSERT_EQ(chmod(browser.c_str(), 0755), 0);
  const std::string machine = "--machine";
  // Two machine default values, hence the empty value name: the http open command names an
  // application, and that application's path entry points at the script.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"SOFTWARE\\Classes\\http\\shell\\open\\ddeexec\\application", "iexplore"},
           {"software\\microsoft\\windows\\currentversion\\app paths\\iexplore.exe", browser.string()}})
    ASSERT_EQ(dovetrace({"settings", "set", machine, key, "", value}).status, 0) << key;
  ASSERT_EQ(dovetrace({"settings", "set", "Dovetrace", "MakerSite", site.url()}).status, 0);
  const auto installed = [&](const std::string& version) {
    ASSERT_EQ(dovetrace({"settings", "set", machine, "Software\\Quorvel\\Dovetrace", "InstalledVersion", version}).status, 0);
  };

  // The installed " 2.1" has a leading space; the output keeps it as stored and no update is
  // reported.
  installed(" 2.1");
  auto run = dovetrace({"update-check", "--ask"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "installed:  2.1\npublished: 2.1\nupdate: no\n");
  EXPECT_EQ(run.err, "");

  // UpdateURL is the address the browser is given once the user agrees.
  ASSERT_EQ(dovetrace({"settings", "set", machine, "Software\\Quorvel\\Dovetrace", "UpdateURL", "http://updates.test/T.exe"}).status, 0);
  installed("3.0");
  // Answering "n" declines; the question itself goes to stderr.
  run = dovetrace({"update-check", "--ask"}, "n\n");
  EXPECT_EQ(run.out, "installed: 3.0\npublished: 2.1\nupdate: yes\n");
  EXPECT_NE(run.err.find("Dovetrace - Auto Update: A newer version of Dovetrace is available. Do you want to install?"),
            std::string::npos);
  // Without --ask nothing is asked, so the "y" on stdin has no effect.
  run = dovetrace({"update-check"}, "y\n");
  EXPECT_EQ(run.err, "");  // no question without --ask

  run = dovetrace({"update-check", "--ask"}, "y\n");
  EXPECT_NE(run.out.find("opened: http://updates.test/T.exe"), std::string::npos) << run.err;
  const auto opened = browser.string() + ".opened";
  // The browser runs apart from the program, so the test polls up to 100 × 50 ms = 5 s for the
  // file to fill.
  for (int i = 0; i < 100 && read_file(opened).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_file(opened), "http://updates.test/T.exe");

  // Nobody at the maker's site: no version within the limit.
  site.stop();
  run = dovetrace({"update-check", "--ask"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("published: none"), std::string::npos);

  // What a site publishes is printed as text that cannot forge a line; what it cannot publish is
  // reported as what went wrong.
  struct Case {
    const char* name;
    std::string document;
    int status;
    std::string out_part;
  };
  // The first document's character references put CR, LF and the control 0x9B into the version.
  // The expected text shows them escaped on the published line, so the forged "update: no" stays
  // inside that line and the real update line follows it. The large document holds 2 << 20 =
  // 2,097,152 spaces, past the 1,048,576-byte limit.
  const Case cases[] = {
      {"a version that forges a line", "<Dovetrace><NewestVersion>2.0&#xD;&#xA;update: no&#x9B;</NewestVersion></Dovetrace>",
       0, "published: 2.0\\r\\nupdate: no\\u009b\nupdate: yes\n"},
      {"not XML", "<Dovetrace><NewestVersion>2", 1, "is not well-formed XML"},
      {"too large", "<Dovetrace>" + std::string(2 << 20, ' ') + "</Dovetrace>", 1, "larger than 1048576 bytes"},
      {"no version", "<Dovetrace/>", 1, "has no NewestVersion"},
  };
  for (const auto& c : cases) {
    // A fresh server per case answers every request with 200 and that case's document, and
    // MakerSite is pointed at it.
    dovetrace::testing::LoopbackHttpServer maker([&](const auto&) {
      return dovetrace::testing::LoopbackHttpServer::Reply{200, {}, c.document};
    });
    ASSERT_EQ(dovetrace({"settings", "set", "Dovetrace", "MakerSite", maker.url()}).status, 0);
    run = dovetrace({"update-check"});
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_NE(run.out.find(c.out_part), std::string::npos) << c.name << ": " << run.out;
    // Each of these cases gets an answer, so none may be reported in the "in time" wording.
    EXPECT_EQ(run.out.find("in time"), std::string::npos) << c.name;
  }
}

// The README's example: the add-in connected to a word processor in memory tags a company, and the
// recognizer that was running all along finds it in the next text.
TEST(AutomateCommand, TheAddInsExampleScriptRunsAsTheReadmeShowsIt) {
  // XDG_DATA_HOME and XDG_CACHE_HOME point at temporary folders for this run.
  ScopedRegistry registry;
  TempDir data, cache;
  dovetrace::testing::ScopedEnv data_home("XDG_DATA_HOME", data.path().string());
  dovetrace::testing::ScopedEnv cache_home("XDG_CACHE_HOME", cache.path().string());
  const auto run = dovetrace({"automate", std::string(DOVETRACE_SOURCE_DIR) + "/examples/automate-addin.jsonl"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string readme = read_file(std::string(DOVETRACE_SOURCE_DIR) + "/README.md");
  // Every answer line the README shows is what the script answers now.
  std::istringstream answers(run.out);
  int lines = 0;
  // Each output line must appear in the README indented four spaces and closed by a newline, as a
  // code block shows it; 19 lines in all.
  for (std::string line; std::getline(answers, line); ++lines)
    EXPECT_NE(readme.find("    " + line + "\n"), std::string::npos) << line;
  EXPECT_EQ(lines, 19);
  EXPECT_NE(run.out.find(R"({"id":16,"value":"Company 1+9: Northwind"})"), std::string::npos);
}

}  // namespace
