#pragma once

#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hosts/memory/memory_command_bars.h"
#include "platform/hosts/word.h"

// The word processor's object model on LibreOffice Writer, over its office API. Writer keeps the
// smart tags it is given to itself (nothing can read them back or add one from outside a recognizer
// call), so every smart tag collection here raises kMemberMissing, which the recognizer and the verbs
// pass over. Menus are Writer's own add-on menu, built from the extension's configuration: the
// add-in's command bars are kept in memory, and the extension's menu clicks the control of the same
// caption there.
namespace dovetrace::hosts::writer {

using ContextRef = css::uno::Reference<css::uno::XComponentContext>;
using ControllerRef = css::uno::Reference<css::frame::XController>;
using TextRangeRef = css::uno::Reference<css::text::XTextRange>;

// A part of a tag's text that a word processor's own recognizers would have marked inside the tag:
// its sub-tag's name, where it starts in the tag's text (bytes) and its text.
struct SubTagPart {
  std::string name;
  std::size_t offset = 0;
  std::string text;
};
using SubTagReader = std::function<std::vector<SubTagPart>(const std::string& tagged_text)>;

// A range of a Writer text. Start and End count UTF-16 code units from the start of the text the
// range lies in (the body, a frame or a table cell), each paragraph break counting one. Writer has no
// recognizers that mark the parts of a name or an address: given `sub_tags`, the range's SmartTags
// are the parts it reads from the range's text; without, they raise kMemberMissing as elsewhere.
[[nodiscard]] word::RangePtr range_of(const TextRangeRef& range, SubTagReader sub_tags = {});

// For the calling thread, while it lives: the document and view that a call from Writer is about,
// which the application's active document and selection then are (a recognizer runs on a document
// that need not be the one in front).
class ScopedController {
 public:
  explicit ScopedController(ControllerRef controller);
  ~ScopedController();
  ScopedController(const ScopedController&) = delete;
  ScopedController& operator=(const ScopedController&) = delete;

 private:
  ControllerRef previous_;
};

// Where the inserts of a smart tag's action go and how they are undone. `tag` is the tag's range
// (null for an insert not made from a tag); `undo_title` names the one undo action ("Insert
// Contact") that all of them together become.
struct TagInsert {
  ControllerRef controller;
  TextRangeRef tag;
  std::string undo_title;
};

// For the calling thread, while it lives: the document and view are the insert's (as with
// ScopedController), and what the selection types or inserts there goes in as one undo action named
// `undo_title`. When the selection lies inside or across the tag's range at the first insert, the
// insert goes after the tag instead, starting on a new paragraph, so the tagged text stays whole; a
// selection elsewhere is kept.
class ScopedInsert {
 public:
  explicit ScopedInsert(TagInsert insert);
  ~ScopedInsert();
  ScopedInsert(const ScopedInsert&) = delete;
  ScopedInsert& operator=(const ScopedInsert&) = delete;

  // The calling thread's insert, if any: a window opened from the action inserts later the same way.
  [[nodiscard]] static const TagInsert* current();

  struct State;

 private:
  std::unique_ptr<State> state_;
  State* previous_;
  ScopedController controller_;
};

class WriterApplication : public word::Application {
 public:
  explicit WriterApplication(ContextRef context);

  // "LibreOffice Writer" and the office's version ("7.4"), as the office names itself.
  std::string Name() override;
  std::string Version() override;
  // Null when no text document is in front.
  word::DocumentPtr ActiveDocument() override;
  word::SelectionPtr Selection() override;
  void SetSystemCursor(word::Cursor cursor) override;
  bool Visible() override;
  void SetVisible(bool visible) override;
  word::CommandBarsPtr CommandBars() override { return command_bars_; }
  word::TemplatePtr NormalTemplate() override;
  void Advise(std::weak_ptr<word::ApplicationEvents> sink) override;

  // Takes input away from the document's window (false) or gives it back, as a modal dialog does;
  // its window keeps painting.
  void SetInputEnabled(bool enabled);
  // The X window of the document's frame, as the desktop's toolkit knows it, in decimal; "" where
  // there is none (a headless office, one not on X).
  [[nodiscard]] std::string FrameWindowHandle();

  // The office is shutting down: Quit goes to every sink.
  void quit();
  [[nodiscard]] const std::shared_ptr<memory::MemoryCommandBars>& command_bars() const { return command_bars_; }

 private:
  ControllerRef controller();
  [[nodiscard]] std::string product_setting(const char* name);

  ContextRef context_;
  std::shared_ptr<memory::MemoryCommandBars> command_bars_ = std::make_shared<memory::MemoryCommandBars>();
  std::mutex sinks_mutex_;
  std::vector<std::weak_ptr<word::ApplicationEvents>> sinks_;
};

}  // namespace dovetrace::hosts::writer
