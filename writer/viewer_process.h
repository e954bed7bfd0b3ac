#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/automation/object.h"

namespace dovetrace::writer {

// The results viewer as Writer's menu commands and verbs reach it: its search window and About box
// open as the Qt windows they are, in a process of their own (`dovetrace viewer`, `dovetrace about`),
// since the office's process runs the office's own toolkit. They do not hold Writer up while they
// are open. Records found by a verb cannot follow them there: ShowMultiView says so instead.
class ViewerProcess : public automation::Object {
 public:
  // Told each program start (program, then its arguments) before it happens: the extension's log.
  using Observer = std::function<void(const std::vector<std::string>& command)>;

  ViewerProcess(std::string program, Observer observer)
      : program_(std::move(program)), observer_(std::move(observer)) {}

  // ShowSearch(enSearchType, [sName], [sState], [sFormCaption]), ShowAbout, ShowMultiView (by name or dispatch id).
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  automation::Variant invoke(automation::DispId id, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  void start(std::vector<std::string> args);

  std::string program_;
  Observer observer_;
};

}  // namespace dovetrace::writer
