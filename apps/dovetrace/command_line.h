#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::cli {

// Exit statuses shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotFound = 1;  // what was asked for does not exist
inline constexpr int kExitUsage = 2;     // the command line is wrong
inline constexpr int kExitFailure = 3;   // the work itself failed (files, network, ...)

// A wrong command line; the subcommand prints its usage after the message.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string_view name;  // without the leading "--"
  bool takes_value = false;
};

// The arguments of one subcommand: "--name", "--name VALUE" or "--name=VALUE" options anywhere,
// the rest positional. Only words starting with "--" are options, so values like "-1" need no
// quoting; "--" makes every later word positional.
class Arguments {
 public:
  Arguments(std::span<const std::string> words, std::initializer_list<OptionSpec> options);

  [[nodiscard]] bool flag(std::string_view name) const { return values_.contains(std::string(name)); }
  [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
  [[nodiscard]] const std::vector<std::string>& positional() const { return positional_; }

  // Throws UsageError unless there are exactly `count` positional words.
  void expect_positional(std::size_t count, std::string_view names) const;

 private:
  std::map<std::string, std::string> values_;  // flags map to ""
  std::vector<std::string> positional_;
};

}  // namespace dovetrace::cli
