#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/hosts/memory/memory_word.h"

// The word processor for a user without one: a plain-text file. What is typed goes to the file's
// end, paragraph marks become line ends, and the file is saved after every paragraph, replaced whole
// so that a crash leaves the text before or after the paragraph, never half of it.
namespace dovetrace::hosts::textfile {

class TextFileApplication : public memory::MemoryApplication {
 public:
  // Reads the file when it exists (a missing one is made on the first paragraph); throws
  // std::system_error naming the file when it cannot be read.
  explicit TextFileApplication(std::filesystem::path file);
  word::SelectionPtr Selection() override;

 private:
  class FileSelection;
  std::shared_ptr<FileSelection> file_selection_;
};

}  // namespace dovetrace::hosts::textfile
