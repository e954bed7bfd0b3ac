#include <gtest/gtest.h>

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

TEST(TextFileWord, AFileThatCannotBeReadIsAnError) {
  testing::TempDir dir;
  EXPECT_THROW(TextFileApplication(dir.path()), std::system_error) << "a folder";
}

}  // namespace
}  // namespace dovetrace::hosts::textfile
