#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/object.h"
#include "platform/hosts/memory/memory_word.h"
#include "smarttag/smart_tag_recognizer.h"

namespace dovetrace::cli {

// A word processor held in memory for scripts: one document, its selection, the menu bar, and the
// smart tag recognizer loaded when it starts (as the real host loads it once), so a script can
// connect the add-in, click its menu, and see what the recognizer finds in the next text.
//
// Members: Application (the host's object model), Text (get; put opens a new document), Select(text)
// (the first occurrence; false when there is none), SelectRange(start, end) (UTF-16 offsets from 0),
// SelectedText, Tags (the document's smart tags, one "Type: text" a line), Click(caption) (the first
// menu control with that caption, pop-ups included), MenuBar (the menu bar's captions, a pop-up's
// controls in brackets, hidden ones marked "(hidden)"), Recognize(text) (what the recognizer commits,
// one "Type start+length: text" a line, positions 1-based), AddInInstance(ProgId) (what the host
// hands an add-in on connection; the add-in's own ProgID when left out), Quit.
class MemoryWordProcessor : public automation::Object {
 public:
  static constexpr std::string_view kProgId = "Dovetrace.MemoryWordProcessor";

  MemoryWordProcessor();
  ~MemoryWordProcessor() override;

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

  [[nodiscard]] const std::shared_ptr<hosts::memory::MemoryApplication>& application() const { return application_; }
  [[nodiscard]] std::string recognize(const std::string& text);
  [[nodiscard]] std::string menu_bar() const;
  [[nodiscard]] std::string tags() const;
  void click(const std::string& caption);

 private:
  std::shared_ptr<hosts::memory::MemoryApplication> application_;
  std::unique_ptr<smarttag::SmartTagRecognizer> recognizer_;
};

void register_memory_word_processor();

}  // namespace dovetrace::cli
