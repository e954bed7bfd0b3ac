/*
 * Turns the words after a subcommand's name into options and positional words in one pass, and
 * reports wrong ones as UsageError for the subcommand to print with its usage. run_subcommand is
 * the outer wrapper: it hands the subcommand the standard streams and turns any other escaping
 * std::exception into a one-line message and exit status 3.
 */
#include "apps/dovetrace/command_line.h"

#include <algorithm>
#include <exception>
#include <fmt/format.h>
#include <iostream>

#include "apps/dovetrace/commands.h"

namespace dovetrace::cli {

Arguments::Arguments(std::span<const std::string> words, std::initializer_list<OptionSpec> options) {
  bool options_ended = false;
  // For example {"--document", "a.txt", "x"} gives values_["document"] = "a.txt" and positional
  // {"x"}.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (options_ended || !word.starts_with("--")) {
      positional_.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    std::string name = word.substr(2);
    std::optional<std::string> inline_value;
    // The word is split at its first '=', so "--a=b=c" gives option "a" the value "b=c".
    if (auto eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    auto spec = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return o.name == name; });
    if (spec == options.end()) throw UsageError(fmt::format("unknown option --{}", name));
    if (!spec->takes_value) {
      if (inline_value) throw UsageError(fmt::format("--{} takes no value", name));
      // A repeated option overwrites its earlier entry: the last one given wins.
      values_[name] = "";
    } else if (inline_value) {
      values_[name] = *inline_value;
    } else if (i + 1 < words.size()) {
      // The next word is taken as the value even when it starts with "--".
      values_[name] = words[++i];
    } else {
      throw UsageError(fmt::format("--{} needs a value", name));
    }
  }
}

std::optional<std::string> Arguments::value(std::string_view name) const {
  auto it = values_.find(std::string(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void Arguments::expect_positional(std::size_t count, std::string_view names) const {
  if (positional_.size() != count)
    throw UsageError(fmt::format("expected {}, got {} argument(s)", names, positional_.size()));
}

int run_subcommand(std::string_view name, Subcommand run, std::span<const std::string> words) {
  try {
    return run(words, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "dovetrace " << name << ": " << e.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace dovetrace::cli
