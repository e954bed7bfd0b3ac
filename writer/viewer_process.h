#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/automation/object.h"

namespace dovetrace::writer {

// The results viewer as Writer's menu commands and verbs reach it: its search window and About box
// open as the Qt windows they are, in a process of their own (`dovetrace viewer`, `dovetrace about`),
// since the office's process runs the office's own toolkit. They do not hold Writer up while they
// are open. The window's Insert types into a file of its own (`--document`), which is typed into
// Writer when the window closes. Records found by a verb follow the window into its process as a
// results file (`--results`), the directory's own answer document.
class ViewerProcess : public automation::Object {
 public:
  // Told each program start (program, then its arguments) before it happens: the extension's log.
  using Observer = std::function<void(const std::vector<std::string>& command)>;

  // Given what the window's Insert typed, once the window has closed.
  using Typed = std::function<void(const std::string& text)>;
  // Runs work where Writer may be changed (its main thread); the window is waited for on a thread of
  // its own. Empty: the work runs on that thread.
  using Post = std::function<void(std::function<void()> work)>;

  // `host` is Writer's name for itself, which the window's questions use.
  ViewerProcess(std::string program, std::string host, Observer observer, Typed typed, Post post = {})
      : program_(std::move(program)),
        host_(std::move(host)),
        observer_(std::move(observer)),
        typed_(std::move(typed)),
        post_(std::move(post)) {}

  // ShowSearch(enSearchType, [sName], [sState], [sFormCaption]), ShowAbout, ShowMultiView (by name or dispatch id).
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  automation::Variant invoke(automation::DispId id, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  void start(std::vector<std::string> args);
  // Opens the window with `args` and types what its Insert made; `results` goes when it closes.
  void open_window(std::vector<std::string> args, std::string results = {});

  std::string program_;
  std::string host_;
  Observer observer_;
  Typed typed_;
  Post post_;
};

}  // namespace dovetrace::writer
