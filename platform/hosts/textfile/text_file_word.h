#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/hosts/memory/memory_word.h"

// The word processor for a user without one: a plain-text file. What is typed goes to the file's
// end, paragraph marks become line ends, and each paragraph is appended to the file as its mark is
// typed (so a program that stops keeps every finished paragraph), at a cost of what is typed, however
// long the file; it is flushed to disk once, when the application is let go.
namespace dovetrace::hosts::textfile {

class TextFileApplication : public memory::MemoryApplication {
 public:
  // Reads the file when it exists (a missing one is made on the first paragraph); throws
  // std::system_error naming the file when it cannot be read. `name` is the application's Name: the
  // word processor the file stands in for, when it stands in for one.
  explicit TextFileApplication(std::filesystem::path file, std::string name = "Text file");
  word::SelectionPtr Selection() override;

 private:
  class FileSelection;
  std::shared_ptr<FileSelection> file_selection_;
};

}  // namespace dovetrace::hosts::textfile
