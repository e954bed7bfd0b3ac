#include "platform/hosts/textfile/text_file_word.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/files/atomic_file.h"

namespace dovetrace::hosts::textfile {

// Keeps the file's text and appends to it; CR LF and lone CR in typed text become LF.
class TextFileApplication::FileSelection : public memory::MemorySelection {
 public:
  FileSelection(std::filesystem::path file, std::string text, std::shared_ptr<memory::MemoryDocument> document)
      : MemorySelection(std::move(document)), file_(std::move(file)), text_(std::move(text)) {
    if (!text_.empty() && text_.back() != '\n') text_ += '\n';  // typing starts on a line of its own
  }

  void TypeText(const std::string& text) override {
    MemorySelection::TypeText(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        text_ += text[i];
      } else {
        text_ += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      }
    }
  }
  void TypeParagraph() override {
    MemorySelection::TypeParagraph();
    text_ += '\n';
    files::write_file_atomically(file_, text_);
  }

 private:
  std::filesystem::path file_;
  std::string text_;
};

namespace {

std::string read_existing(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec))
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), file.string() + " is not a file");
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return {};
    throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
  }
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

}  // namespace

TextFileApplication::TextFileApplication(std::filesystem::path file)
    : MemoryApplication("Text file", memory::MemoryDocument::create(read_existing(file))) {
  file_selection_ = std::make_shared<FileSelection>(std::move(file), document()->text(), document());
}

word::SelectionPtr TextFileApplication::Selection() { return file_selection_; }

}  // namespace dovetrace::hosts::textfile
