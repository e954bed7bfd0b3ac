/*
 * Runs the recognize command over letters given on standard input or in files, and checks each
 * commit line: input line number, tag type, 1-based start and length. SetUp saves menu level 2 and
 * points CommonPath at a temporary folder, then builds the company dictionary there. That order
 * means every test starts with a readable dictionary, which a test can then overwrite or remove.
 * Bad input exits 2 with a message, while a dictionary that cannot be read only warns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace {

using dovetrace::testing::run_program;

class RecognizeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    set({"Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2"});
    set({"Dovetrace", "CommonPath", folder.path().string()});
    // This must run after CommonPath is set, or the dictionary would not land in folder, where
    // later tests replace it.
    ASSERT_EQ(dovetrace({"dictionary", "create"}).status, 0);
  }
  static dovetrace::testing::ProgramRun dovetrace(const std::vector<std::string>& args, const std::string& input = "") {
    return run_program(DOVETRACE_PROGRAM, args, input);
  }
  static void set(std::vector<std::string> words) {
    words.insert(words.begin(), {"settings", "set"});
    ASSERT_EQ(dovetrace(words).status, 0);
  }

  dovetrace::testing::ScopedRegistry registry;
  dovetrace::testing::TempDir folder;
};

TEST_F(RecognizeCommand, PrintsOneLinePerCommitWithItsInputLine) {
  const auto tags = folder.write("tags.json", R"([{"type": "urn:schemas-microsoft-com:office:smarttags#PersonName",
                                                  "text": "Ann Lee"}])");
  const std::string input = "Ann Lee of Avery\r\nno tags here\ncall 555-1234\n";
  auto run = dovetrace({"recognize", "--office-tags", tags.string(), "-"}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "1\turn:schemas-quorvel-com:tagwell:smarttags#Company\t12\t5\n"
            "1\turn:schemas-quorvel-com:tagwell:smarttags#Person\t1\t7\n"
            "3\turn:schemas-quorvel-com:tagwell:smarttags#Phone\t6\t8\n");

  // As one text, line breaks are removed before positions are counted.
  run = dovetrace({"recognize", "--whole", "--version", "1"}, "Avery\r\n555-1234");
  EXPECT_EQ(run.out,
            "1\turn:schemas-quorvel-com:tagwell:smarttags#Company\t1\t5\n"
            "1\turn:schemas-quorvel-com:tagwell:smarttags#Phone\t6\t8\n");
  EXPECT_EQ(dovetrace({"recognize", "--app-name", "Word.Application.10"}, "555-1234").out, "");
}

// Names and addresses come from this system's own recognizers only when asked, after the recognizer's
// own commits, and an address may run on over a line break of the text.
TEST_F(RecognizeCommand, TagsPeopleAndAddressesWhenAsked) {
  // Avery sits at 24, after the 23 characters of "Ms. Laura Whitfield of ", and the name is 15
  // long from 5.
  const std::string input = "Ms. Laura Whitfield of Avery\n455 Alder St\nPortland, OR 97204\n";
  EXPECT_EQ(dovetrace({"recognize"}, input).out, "1\turn:schemas-quorvel-com:tagwell:smarttags#Company\t24\t5\n");
  EXPECT_EQ(dovetrace({"recognize", "--people-and-addresses"}, input).out,
            "1\turn:schemas-quorvel-com:tagwell:smarttags#Company\t24\t5\n"
            "1\turn:schemas-quorvel-com:tagwell:smarttags#Person\t5\t15\n"
            "2\turn:schemas-quorvel-com:tagwell:smarttags#Address\t1\t12\n");
  // With the breaks removed, "455 Alder St" starts at 29 right after Avery. It runs on through
  // "Portland, OR 97204": 12 + 18 = 30 characters.
  EXPECT_EQ(dovetrace({"recognize", "--people-and-addresses", "--whole", "--version", "1"}, input).out,
            "1\turn:schemas-quorvel-com:tagwell:smarttags#Company\t24\t5\n"
            "1\turn:schemas-quorvel-com:tagwell:smarttags#Person\t5\t15\n"
            "1\turn:schemas-quorvel-com:tagwell:smarttags#Address\t29\t30\n");
}

TEST_F(RecognizeCommand, IdleAtTheDefaultMenuLevel) {
  set({"Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "1"});
  for (const auto& args : {std::vector<std::string>{"recognize"}, {"recognize", "--people-and-addresses"}}) {
    auto run = dovetrace(args, "Avery 555-1234 Laura Whitfield, 455 Alder St\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
  }
}

// The recognizer goes on without companies; the command line says why it has none.
TEST_F(RecognizeCommand, SaysWhenTheDictionaryCannotBeRead) {
  std::string deep;
  // 300 nested elements pass the parser's depth limit even though each tag is well formed.
  for (int i = 0; i < 300; ++i) deep += "<Companies>";
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
  } cases[] = {
      {"not XML", "Avery, Quorvel"},
      {"entity loop", "<!DOCTYPE C [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><Companies><Company>&a;</Company></Companies>"},
      {"nesting past the parser's limit", deep + "<Company>Avery</Company>"},
      {"no file", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = folder.path() / "CompanyDictionary.xml";
    std::filesystem::remove(path);
    if (c.content) folder.write("CompanyDictionary.xml", *c.content);
    auto run = dovetrace({"recognize"}, "Avery 555-1234\n");
    EXPECT_EQ(run.status, 0) << c.name;
    // Only the phone is tagged, at 7 after "Avery ". The company goes missing but the run still
    // exits 0.
    EXPECT_EQ(run.out, "1\turn:schemas-quorvel-com:tagwell:smarttags#Phone\t7\t8\n") << c.name;
    EXPECT_NE(run.err.find("dovetrace recognize: the company dictionary could not be read"), std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("CompanyDictionary.xml"), std::string::npos) << c.name << ": " << run.err;
  }
  // A readable dictionary gives no warning at all, so the message above comes only from the
  // failures.
  folder.write("CompanyDictionary.xml", "<Companies><Company>Avery</Company></Companies>");
  EXPECT_EQ(dovetrace({"recognize"}, "Avery\n").err, "");
}

TEST_F(RecognizeCommand, BadInputExitsTwoWithAMessage) {
  const auto not_json = folder.write("bad.json", "[{\"type\": 1}");
  const auto not_tags = folder.write("odd.json", "[{\"type\": \"x\"}]");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"missing input", {"recognize", (folder.path() / "absent.txt").string()}},
      {"bad JSON", {"recognize", "--office-tags", not_json.string(), "-"}},
      {"tag without text", {"recognize", "--office-tags", not_tags.string(), "-"}},
      {"missing tags file", {"recognize", "--office-tags", (folder.path() / "absent.json").string()}},
      {"unknown version", {"recognize", "--version", "3"}},
      // An endless input costs the bound on a document's size, not all memory.
      {"an endless input", {"recognize", "/dev/zero"}},
      {"an endless tags file", {"recognize", "--office-tags", "/dev/zero", "-"}},
  };
  for (const auto& c : cases) {
    // "Avery" on standard input is read only by the cases whose input is "-" or that name no file.
    auto run = dovetrace(c.args, "Avery");
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_NE(run.err.find("dovetrace recognize: "), std::string::npos) << c.name;
  }
}

// The numbering plans are a module the program loads when asked for another country's numbers: from
// beside itself (the build) or from ../lib/dovetrace (the installed programs). Without it, the run
// says so and fails instead of tagging fewer numbers.
TEST_F(RecognizeCommand, LoadsTheNumberingPlansFromBesideItselfOrItsLibFolder) {
  namespace fs = std::filesystem;
  // The module is looked for in the build folder beside the program; the test needs it there to
  // copy.
  const fs::path module = fs::path(DOVETRACE_PROGRAM).parent_path() / "libdovetrace_phone_plans.so";
  ASSERT_TRUE(fs::exists(module));
  const struct Case {
    const char* name;
    std::optional<const char*> module_folder;  // below the copy's root; none: no module
  } cases[] = {{"beside the program", "bin"}, {"in ../lib/dovetrace", "lib/dovetrace"}, {"missing", std::nullopt}};
  for (const auto& c : cases) {
    dovetrace::testing::TempDir root;
    fs::create_directories(root.path() / "bin");
    // Each case copies the program into bin below a fresh root. ../lib/dovetrace is then reached
    // from bin.
    const auto program = root.path() / "bin" / "dovetrace";
    fs::copy_file(DOVETRACE_PROGRAM, program);
    if (c.module_folder) {
      fs::create_directories(root.path() / *c.module_folder);
      fs::copy_file(module, root.path() / *c.module_folder / module.filename());
    }
    const auto run = run_program(program.string(), {"recognize", "--phone-regions", "GB"}, "Call 020 7946 0958\n");
    if (c.module_folder) {
      EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
      EXPECT_NE(run.out.find("E164=+442079460958"), std::string::npos) << c.name << ": " << run.out;
    } else {
      // Without the module a GB search fails with 3 and prints no commits.
      EXPECT_EQ(run.status, 3) << c.name;
      EXPECT_NE(run.err.find("The telephone numbering plans could not be loaded: "), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
