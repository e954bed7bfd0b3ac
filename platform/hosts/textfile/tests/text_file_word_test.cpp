#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/hosts/textfile/text_file_word.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::hosts::textfile {
namespace {

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TextFileWord, TypedBlocksGoToTheFilesEndAsLinesAndEachParagraphIsSaved) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
    std::string after_first_paragraph, after_all;
  } cases[] = {
      {"a new file", nullptr, "Mary Smith\n47 Cedar Ln\n", "Mary Smith\n47 Cedar Ln\n\nAcme\n\n"},
      {"a letter ending in a line end", "Dear all,\n", "Dear all,\nMary Smith\n47 Cedar Ln\n",
       "Dear all,\nMary Smith\n47 Cedar Ln\n\nAcme\n\n"},
      {"a letter without its last line end", "Dear all,", "Dear all,\nMary Smith\n47 Cedar Ln\n",
       "Dear all,\nMary Smith\n47 Cedar Ln\n\nAcme\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto file = dir.path() / "letter.txt";
    if (c.before) std::ofstream(file, std::ios::binary) << c.before;
    TextFileApplication word(file);
    ASSERT_TRUE(word.Selection());
    word.Selection()->TypeText("Mary Smith\r\n47 Cedar Ln");
    EXPECT_EQ(read(file), c.before ? c.before : "") << "nothing is saved before the paragraph ends";
    word.Selection()->TypeParagraph();
    EXPECT_EQ(read(file), c.after_first_paragraph);
    word.Selection()->TypeParagraph();
    word.Selection()->TypeText("Acme\r");
    word.Selection()->TypeParagraph();
    EXPECT_EQ(read(file), c.after_all);
  }
}

// Typing appends: the file is never written back from the copy read at the start, so what another
// program added meanwhile stays, and a long file costs nothing per paragraph.
TEST(TextFileWord, ParagraphsAreAppendedWithoutWritingTheFileBack) {
  testing::TempDir dir;
  const auto file = dir.path() / "letter.txt";
  std::ofstream(file, std::ios::binary) << "Dear all,\n";
  TextFileApplication word(file);
  std::ofstream(file, std::ios::binary | std::ios::app) << "P.S. added by hand\n";
  word.Selection()->TypeText("Mary Smith");
  word.Selection()->TypeParagraph();
  EXPECT_EQ(read(file), "Dear all,\nP.S. added by hand\nMary Smith\n");
}

// A paragraph that cannot be saved is an error, and is saved with the next one once the file can be.
TEST(TextFileWord, AParagraphThatCannotBeSavedIsAnErrorAndIsNotLost) {
  testing::TempDir dir;
  const auto folder = dir.path() / "letters";
  std::filesystem::create_directory(folder);
  const auto file = folder / "letter.txt";
  TextFileApplication word(file);
  std::filesystem::remove(folder);  // the new file has nowhere to go
  word.Selection()->TypeText("Mary Smith");
  EXPECT_THROW(word.Selection()->TypeParagraph(), std::system_error);
  std::filesystem::create_directory(folder);
  word.Selection()->TypeText("Acme");
  word.Selection()->TypeParagraph();
  EXPECT_EQ(read(file), "Mary Smith\nAcme\n");
}

// Only a regular file is a document: anything else at the path is refused at once, never waited on
// (a FIFO) or read without end (a device).
TEST(TextFileWord, AFileThatCannotBeReadIsAnError) {
  testing::TempDir dir;
  EXPECT_THROW(TextFileApplication(dir.path()), std::system_error) << "a folder";
  const auto fifo = dir.path() / "fifo.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(TextFileApplication{fifo}, std::system_error) << "a FIFO";
  EXPECT_THROW(TextFileApplication{"/dev/zero"}, std::system_error) << "a device";
}

}  // namespace
}  // namespace dovetrace::hosts::textfile
