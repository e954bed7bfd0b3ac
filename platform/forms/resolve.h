#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"

namespace dovetrace::forms {

// One step of a dotted path: a member name and, when written with parentheses, its arguments.
struct PathStep {
  std::string name;
  std::vector<automation::Variant> args;
  bool operator==(const PathStep&) const = default;
};

// Parses `frmViewer.trvContacts.Nodes("kc:1").Checked` or `mnuSearch(0)`: names of letters, digits
// and underscores; arguments are JSON literals (strings, numbers, true, false, null). Bad paths
// raise an AutomationError (automation::errors::kInvalidArgument) saying where they went wrong.
[[nodiscard]] std::vector<PathStep> parse_path(std::string_view path);

// Looks a script variable up by name; nullptr when there is none.
using VariableLookup = std::function<const automation::Variant*(std::string_view name)>;

// The first step names a script variable (looked up first) or a loaded form; each further step reads
// a property of what the previous one gave. The three differ in the last step:
//   resolve_get  reads it (a member without a property may answer as a method)
//   resolve_put  assigns `value` to it
//   resolve_call calls it as a method with its arguments followed by `extra_args`
[[nodiscard]] automation::Variant resolve_get(std::string_view path, const VariableLookup& variables = {});
void resolve_put(std::string_view path, automation::Variant value, const VariableLookup& variables = {});
automation::Variant resolve_call(std::string_view path, std::vector<automation::Variant> extra_args = {},
                                 const VariableLookup& variables = {});

// Shorthand for resolve_get without variables.
[[nodiscard]] inline automation::Variant resolve(std::string_view path) { return resolve_get(path); }

}  // namespace dovetrace::forms
