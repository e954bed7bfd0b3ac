#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace dovetrace::launcher {

// Our servers (dovetrace-directory, kestrune) say where they listen on the first line of their
// output: "listening on http://127.0.0.1:PORT/" (the directory adds its secret: ".../SECRET/"). This
// reads that line from `fd`, the read end of a pipe on the program's standard output, waiting at most
// `limit`, and gives the whole address without a trailing "/". start_listening() (launcher.h) starts
// a server and reads it. Throws std::runtime_error naming `program` when the line does not come in time, the
// program ends first, or the line says something else. Nothing after the line is read on purpose,
// and a first line longer than 4 KB is refused.
[[nodiscard]] std::string read_listening_address(int fd, std::string_view program, std::chrono::milliseconds limit);

}  // namespace dovetrace::launcher
