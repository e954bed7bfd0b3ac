#include "platform/hosts/textfile/text_file_word.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/files/regular_file.h"

namespace dovetrace::hosts::textfile {

// Appends what is typed to the file's end, a paragraph at a time, so the cost is what is typed, not
// the file's size; CR LF and lone CR in typed text become LF. Each paragraph goes to the file in one
// append as its mark is typed; the file is flushed to disk once, when the document is let go.
class TextFileApplication::FileSelection : public memory::MemorySelection {
 public:
  FileSelection(std::filesystem::path file, bool needs_line_end, std::shared_ptr<memory::MemoryDocument> document)
      : MemorySelection(std::move(document)), file_(std::move(file)) {
    if (needs_line_end) pending_ += '\n';  // typing starts on a line of its own
  }
  ~FileSelection() override {
    if (fd_ < 0) return;
    ::fsync(fd_);
    ::close(fd_);
  }
  FileSelection(const FileSelection&) = delete;
  FileSelection& operator=(const FileSelection&) = delete;

  void TypeText(const std::string& text) override {
    MemorySelection::TypeText(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        pending_ += text[i];
      } else {
        pending_ += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      }
    }
  }
  void TypeParagraph() override {
    MemorySelection::TypeParagraph();
    pending_ += '\n';
    append_pending();
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::system_error(errno, std::generic_category(), fmt::format("Cannot save {}: {}", file_.string(), what));
  }

  void append_pending() {
    if (fd_ < 0) {
      fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd_ < 0) fail("it cannot be opened for writing");
    }
    std::string_view rest = pending_;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // What was not written stays pending, for the next paragraph to try again.
        pending_.erase(0, pending_.size() - rest.size());
        fail("writing failed");
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    pending_.clear();
  }

  std::filesystem::path file_;
  std::string pending_;  // typed since the last paragraph mark
  int fd_ = -1;
};

namespace {

// The document as it is; none yet when the file is missing. Only a regular file of at most 64 MB is a
// document: a FIFO or a device at the path is refused, never waited on or read without end.
std::string read_existing(const std::filesystem::path& file) {
  constexpr std::uint64_t kLargestDocument = 64u << 20;
  try {
    return files::read_regular_file(file, kLargestDocument);
  } catch (const files::ReadError& e) {
    if (e.reason() == std::errc::no_such_file_or_directory) return {};
    throw std::system_error(std::make_error_code(e.reason()), e.what());
  }
}

}  // namespace

TextFileApplication::TextFileApplication(std::filesystem::path file, std::string name)
    : MemoryApplication(std::move(name), memory::MemoryDocument::create(read_existing(file))) {
  const std::string& text = document()->text();
  file_selection_ = std::make_shared<FileSelection>(std::move(file), !text.empty() && text.back() != '\n', document());
}

word::SelectionPtr TextFileApplication::Selection() { return file_selection_; }

}  // namespace dovetrace::hosts::textfile
