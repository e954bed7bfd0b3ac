#pragma once

#include <functional>
#include <string>

#include "smarttag/verb_context.h"

namespace dovetrace::writer {

// The contact search dialog as the verbs ask it inside Writer: the Qt window it is, shown by
// `dovetrace-search-dialog` in a process of its own, waited for as a modal dialog is: the office's
// event loop keeps running (it repaints, and menus close) while its document takes no input. When
// that program cannot show it (no screen, no program), the verbs go on as in a program without a
// screen: a search without a chosen region.
class SearchDialogProcess : public smarttag::SearchDialogPort {
 public:
  // Told the program and caption before each showing, then the answer: the extension's log.
  using Observer = std::function<void(const std::string& what, const std::string& detail)>;

  // Takes the document's input away (false) and gives it back (true).
  using InputBlocker = std::function<void(bool enabled)>;
  // The window the dialog stays in front of (the document's, as the desktop's toolkit names it);
  // "" for none.
  using ParentWindow = std::function<std::string()>;

  SearchDialogProcess(std::string program, Observer observer, InputBlocker input = {}, ParentWindow parent = {})
      : program_(std::move(program)),
        observer_(std::move(observer)),
        input_(std::move(input)),
        parent_(std::move(parent)) {}

  // Waits on the current clock, whose pumps run the host's events.
  void show(const std::string& caption) override;

 private:
  std::string program_;
  Observer observer_;
  InputBlocker input_;
  ParentWindow parent_;
};

}  // namespace dovetrace::writer
