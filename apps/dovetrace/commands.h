#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace dovetrace::cli {

// One function per subcommand: the words after the subcommand's name in, an exit status out
// (see command_line.h). Each prints its own usage for "--help" and on bad usage.
using Subcommand = int (*)(std::span<const std::string> words, std::ostream& out, std::ostream& err);

// Runs `run` on standard output and error; an exception it lets through is reported as
// "dovetrace NAME: what" with kExitFailure.
int run_subcommand(std::string_view name, Subcommand run, std::span<const std::string> words);

int settings_command(std::span<const std::string> words, std::ostream& out, std::ostream& err);
int recognize_command(std::span<const std::string> words, std::ostream& out, std::ostream& err);
int lookup_command(std::span<const std::string> words, std::ostream& out, std::ostream& err);
int dictionary_command(std::span<const std::string> words, std::ostream& out, std::ostream& err);
int demo_command(std::span<const std::string> words, std::ostream& out, std::ostream& err);
int update_check_command(std::span<const std::string> words, std::ostream& out, std::ostream& err);
// These open windows, or a script that may: they are in the window program (window_main.cpp) only.
int viewer_command(std::span<const std::string> words, std::ostream& out, std::ostream& err);
int about_command(std::span<const std::string> words, std::ostream& out, std::ostream& err);
int automate_command(std::span<const std::string> words, std::ostream& out, std::ostream& err);

}  // namespace dovetrace::cli
