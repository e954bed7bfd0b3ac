#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace dovetrace::cli {

// The program that opens the windows (dovetrace-viewer, beside this one). The command line never
// loads a window library: a command that shows a window becomes that program, with the same words.
inline constexpr std::string_view kWindowProgram = "dovetrace-viewer";

// Replaces this process with the window program running `command` with `words` (same process, so
// its exit status, signals and streams are the caller's). Returns only when it cannot be started,
// after saying why on `err`, with kExitFailure.
int run_in_window_program(std::string_view command, std::span<const std::string> words, std::ostream& err);

}  // namespace dovetrace::cli
