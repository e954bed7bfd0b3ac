// The dovetrace command line: finds the subcommand and hands it the rest of the words. The commands
// that open windows run in the window program, so that the others start without a window library.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "apps/dovetrace/window_program.h"

namespace {

using namespace dovetrace::cli;

// One subcommand. A null run means main hands the command to the window program rather than
// calling it here.
struct Entry {
  std::string_view name;
  Subcommand run;  // none: the command runs in the window program
  std::string_view summary;
};

// print_usage pads each name to 14 columns, so every name here must stay shorter than 14
// characters. main picks the first entry whose name matches exactly.
constexpr Entry kSubcommands[] = {
    {"recognize", recognize_command, "mark companies, people, addresses and phone numbers in text"},
    {"lookup", lookup_command, "search the directory web service by name, phone, address, business or neighbours"},
    {"dictionary", dictionary_command, "show, create, list, add to or remove from the company dictionary"},
    {"update-check", update_check_command, "compare the installed version with the newest published one"},
    {"settings", settings_command, "list, read, change and delete settings"},
    {"demo", demo_command, "recognize the example letter's contacts and insert them from the sample directory"},
    {"automate", nullptr, "run a JSON-lines script against the system's classes and windows"},
    {"viewer", nullptr, "open the results viewer's search window (--demo: on the local sample directory)"},
    {"about", nullptr, "show the results viewer's About box"},
};

void print_usage(std::ostream& out) {
  out << "Usage: dovetrace COMMAND [ARGUMENTS...]\n   or: dovetrace --help | --version\n\nCommands:\n";
  // 14 minus the name's length gives the spaces that line up the summaries; "lookup" gets 8.
  for (const auto& entry : kSubcommands) out << "  " << entry.name << std::string(14 - entry.name.size(), ' ') << entry.summary << '\n';
  out << "\n\"dovetrace COMMAND --help\" describes one command.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0], the program's own name, is left out.
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    print_usage(std::cerr);
    return kExitUsage;
  }
  // The help forms are recognised only as the first word; after a command name, --help goes to
  // that command.
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    print_usage(std::cout);
    return kExitOk;
  }
  if (words[0] == "--version") {
    // DOVETRACE_VERSION must expand to a string literal, because it is joined to the literals
    // around it at compile time.
    std::cout << "dovetrace " DOVETRACE_VERSION "\n";
    return kExitOk;
  }
  for (const auto& entry : kSubcommands) {
    if (words[0] != entry.name) continue;
    const auto rest = std::span<const std::string>(words).subspan(1);
    // The window program gets the command name and the remaining words, and reports to standard
    // error.
    if (!entry.run) return run_in_window_program(entry.name, rest, std::cerr);
    return run_subcommand(entry.name, entry.run, rest);
  }
  // Unknown commands print the name, then the full usage, and exit 2 like other bad usage.
  std::cerr << "dovetrace: unknown command \"" << words[0] << "\"\n\n";
  print_usage(std::cerr);
  return kExitUsage;
}
