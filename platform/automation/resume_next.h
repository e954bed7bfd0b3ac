#pragma once

#include <concepts>
#include <exception>
#include <utility>

namespace dovetrace::automation {

// Runs one step of a procedure that goes on after failures: a step that throws is skipped and the
// caller carries on with the next one. Returns whether the step ran through.
template <std::invocable Step>
bool run_step(Step&& step) {
  try {
    std::forward<Step>(step)();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Runs every step in order, skipping those that fail.
template <std::invocable... Steps>
void resume_next(Steps&&... steps) {
  (run_step(std::forward<Steps>(steps)), ...);
}

}  // namespace dovetrace::automation
