#pragma once

#include <com/sun/star/uno/XComponentContext.hpp>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/time/clock.h"

namespace dovetrace::writer {

// The office's main thread, where its event loop runs and where documents and windows may be
// changed. Work from our own threads (a window that closed, an answer that arrived) is posted
// there; waits on it keep the event loop running, as the word processor's waits let its messages
// through, so the office keeps painting.
class OfficeThread : public time::Clock {
 public:
  explicit OfficeThread(css::uno::Reference<css::uno::XComponentContext> context);

  // Runs `work` on the main thread once its event loop is free; nothing after the office quit.
  void post(std::function<void()> work);
  void stop() { stopped_ = true; }
  [[nodiscard]] bool is_current() const;

  [[nodiscard]] Duration now() override { return steady_.now(); }
  // On the main thread: the office's pending events, then a short sleep. Elsewhere only the sleep:
  // the main thread runs its own loop meanwhile.
  void pump() override;

 private:
  css::uno::Reference<css::uno::XComponentContext> context_;
  time::SteadyClock steady_;
  std::atomic<bool> stopped_ = false;
  std::atomic<bool> known_ = false;
  std::thread::id main_;
};

}  // namespace dovetrace::writer
