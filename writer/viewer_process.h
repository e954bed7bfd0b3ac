#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/automation/object.h"

namespace dovetrace::writer {

// The results viewer as Writer's menu commands and verbs reach it: its search window and About box
// open as the Qt windows they are, in a process of their own (`dovetrace viewer`, `dovetrace about`),
// since the office's process runs the office's own toolkit. They do not hold Writer up while they
// are open. The search window's Insert types into a file of its own (`--document`), which is typed
// into Writer when the window closes. Records found by a verb cannot follow the window into its
// process: ShowMultiView says so instead.
class ViewerProcess : public automation::Object {
 public:
  // Told each program start (program, then its arguments) before it happens: the extension's log.
  using Observer = std::function<void(const std::vector<std::string>& command)>;

  // Given what the search window's Insert typed, once the window has closed (on a thread of its own).
  using Typed = std::function<void(const std::string& text)>;

  ViewerProcess(std::string program, Observer observer, Typed typed)
      : program_(std::move(program)), observer_(std::move(observer)), typed_(std::move(typed)) {}

  // ShowSearch(enSearchType, [sName], [sState], [sFormCaption]), ShowAbout, ShowMultiView (by name or dispatch id).
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  automation::Variant invoke(automation::DispId id, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  void start(std::vector<std::string> args);
  void search(std::vector<std::string> args);

  std::string program_;
  Observer observer_;
  Typed typed_;
};

}  // namespace dovetrace::writer
