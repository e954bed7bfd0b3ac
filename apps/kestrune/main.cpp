// kestrune: the contact directory server from the shell.
//   kestrune contacts|companies [--db URI] [FILE|-]
//   kestrune load contacts|companies [--db URI] FILE.csv
//   kestrune serve [--db URI] [--listen 127.0.0.1:PORT] [--workers N]
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "apps/kestrune/commands.h"

namespace {

using namespace dovetrace::kestrune;

constexpr const char* kUsage =
    "Usage:\n"
    "  kestrune contacts|companies [--db URI] [FILE|-]\n"
    "      Answers the criteria document in FILE (or stdin): a root element whose child elements\n"
    "      are the criteria, one per field, in order. Prints the answer document.\n"
    "  kestrune load contacts|companies [--db URI] FILE.csv\n"
    "      Imports rows; the first line names the columns. All rows or none.\n"
    "  kestrune serve [--db URI] [--listen 127.0.0.1:PORT] [--workers N]\n"
    "      Answers criteria documents POSTed to /contacts and /companies until stopped.\n"
    "  kestrune --help | --version\n"
    "\n"
    "--db is an SQLite file or a postgresql:// URI; without it the environment variable\n"
    "KESTRUNE_DB, and without that the settings (\"Quorvel\", section \"Kestrune\") decide. Exit codes: 0 done, 1 failure, 2 bad input, 3 database failure.\n";

int usage_error(const std::string& message) {
  std::cerr << "kestrune: " << message << "\n\n" << kUsage;
  return kExitBadInput;
}

bool is_kind(const std::string& word) { return word == "contacts" || word == "companies"; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  Options options;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    auto value = [&]() -> const std::string* { return i + 1 < words.size() ? &words[++i] : nullptr; };
    if (word == "--help" || word == "-h") {
      std::cout << kUsage;
      return kExitOk;
    } else if (word == "--version") {
      std::cout << "kestrune " DOVETRACE_VERSION "\n";
      return kExitOk;
    } else if (word == "--db") {
      const auto* db = value();
      if (!db || db->empty()) return usage_error("--db needs a file path or a postgresql:// URI");
      options.db = *db;
    } else if (word == "--listen") {
      const auto* listen = value();
      if (!listen) return usage_error("--listen needs ADDRESS:PORT");
      options.listen = *listen;
    } else if (word == "--workers") {
      const auto* count = value();
      unsigned n = 0;
      if (!count || std::from_chars(count->data(), count->data() + count->size(), n).ec != std::errc() || n < 1 ||
          n > 256)
        return usage_error("--workers needs a number from 1 to 256");
      options.workers = n;
    } else if (word.size() > 1 && word.starts_with("-")) {
      return usage_error("unknown option " + word);
    } else {
      positional.push_back(word);
    }
  }

  // The service passes its database through the environment: a password in a URI on the command
  // line would show in every local user's process list.
  if (const char* db = std::getenv("KESTRUNE_DB"); !options.db && db && *db) options.db = db;
  if (positional.empty()) return usage_error("no command given");
  const std::string& command = positional[0];
  if (is_kind(command) && positional.size() <= 2) return query(options, command, positional.size() == 2 ? positional[1] : "-");
  if (command == "load" && positional.size() == 3 && is_kind(positional[1])) return load(options, positional[1], positional[2]);
  if (command == "serve" && positional.size() == 1) return serve(options);
  return usage_error("cannot read the command line");
}
