/*
 * Parses dotted automation paths into steps and walks them against script variables and loaded
 * forms. parse_path splits out names, closing_paren finds each argument list, and parse_args reads
 * that list as a JSON array. walk reads every step but the last as a property; resolve_get,
 * resolve_put and resolve_call then read, assign or call the last step. Syntax faults raise
 * kInvalidArgument with a one-based character position.
 */
#include "platform/forms/resolve.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "platform/forms/control_object.h"
#include "platform/forms/form_registry.h"

namespace dovetrace::forms {
namespace {

using automation::AutomationError;
using automation::CallKind;
using automation::Variant;

constexpr std::string_view kSource = "path";

// Positions are reported from 1. For "a..b", the missing name at index 2 is reported as character
// 3.
[[noreturn]] void bad_path(std::string_view path, std::size_t at, std::string_view why) {
  throw AutomationError(automation::errors::kInvalidArgument, std::string(kSource),
                        fmt::format("Bad path \"{}\" at character {}: {}", path, at + 1, why));
}

// Only ASCII letters, digits and underscore are allowed, so any other byte ends a name.
bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Integers that fit in int32 stay int32 and larger ones become double, so 4294967296 comes back as
// 4294967296.0. Any type not listed raises a type mismatch.
Variant from_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return {};
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::string: return value.get<std::string>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: {
      // An unsigned value above INT32_MAX becomes double before the signed read below, which
      // cannot hold values past INT64_MAX.
      if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max())
        return value.get<double>();
      const auto n = value.get<std::int64_t>();
      if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        return static_cast<double>(n);
      return static_cast<std::int32_t>(n);
    }
    case nlohmann::json::value_t::number_float: return value.get<double>();
    default:
      throw AutomationError(automation::errors::kTypeMismatch, std::string(kSource),
                            "Type mismatch: arguments are strings, numbers, true, false or null");
  }
}

// The position of the ')' that closes the '(' at `open`, skipping over JSON strings.
std::size_t closing_paren(std::string_view path, std::size_t open) {
  bool in_string = false;
  for (std::size_t i = open + 1; i < path.size(); ++i) {
    const char c = path[i];
    if (in_string) {
      // A backslash skips the escaped character, so \" inside a string neither closes the string
      // nor ends the list.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '(' || c == '[' || c == '{') {
      // Any bracket outside a string is refused at once, so a path made of 100000 '[' fails at the
      // first one.
      bad_path(path, i, "arguments are literals, not nested calls, arrays or objects");
    } else if (c == ')') {
      return i;
    }
  }
  // Reached when no ')' follows, including when the path ends inside a string. The error points at
  // the '('.
  bad_path(path, open, "unclosed parenthesis");
}

std::vector<Variant> parse_args(std::string_view path, std::size_t open, std::size_t close) {
  const std::string_view inner = path.substr(open + 1, close - open - 1);
  // Empty or blank parentheses give no arguments, so "mnuSearch( )" parses like "mnuSearch".
  if (inner.find_first_not_of(" \t") == std::string_view::npos) return {};
  // Nesting was refused above, so the list is flat and its parse takes linear time.
  const auto list = nlohmann::json::parse("[" + std::string(inner) + "]", nullptr, false);
  // Parsing with exceptions off returns a discarded value for input such as "foo" or "1,". The
  // error then points just inside the '('.
  if (list.is_discarded()) bad_path(path, open + 1, "arguments are not JSON literals separated by commas");
  std::vector<Variant> args;
  for (const auto& item : list) args.push_back(from_json(item));
  return args;
}

Variant step_into(const Variant& current, const PathStep& step, CallKind kind, std::span<Variant> args) {
  // A value that is not an object, or an object that gives null, raises "Object required" naming
  // the step.
  auto object = current.type() == Variant::Type::Object ? current.to_object() : nullptr;
  if (!object)
    throw AutomationError(errors::kObjectGone, std::string(kSource),
                          fmt::format("Object required before {}", step.name));
  return object->invoke(step.name, kind, args);
}

// Walks all steps but the last and returns what they lead to.
Variant walk(const std::vector<PathStep>& steps, const VariableLookup& variables) {
  const PathStep& first = steps.front();
  Variant current;
  // A script variable shadows a loaded form of the same name. Without a lookup function, only
  // forms are searched.
  if (const Variant* v = variables ? variables(first.name) : nullptr) {
    current = *v;
  } else if (QWidget* form = FormRegistry::instance().find(first.name)) {
    current = object_for(form);
  } else {
    throw AutomationError(errors::kObjectGone, std::string(kSource),
                          fmt::format("Object required: no variable or loaded form named {}", first.name));
  }
  // Arguments on the first step are passed to the object's Item property, so "v(1)" reads Item(1)
  // of v.
  if (!first.args.empty()) {
    std::vector<Variant> args = first.args;
    current = step_into(current, PathStep{"Item", {}}, CallKind::PropertyGet, args);
  }
  // Stops before the last step. With a single step the loop does nothing.
  for (std::size_t i = 1; i + 1 < steps.size(); ++i) {
    // The arguments are copied because invoke takes a mutable span and the parsed steps are const.
    std::vector<Variant> args = steps[i].args;
    current = step_into(current, steps[i], CallKind::PropertyGet, args);
  }
  return current;
}

}  // namespace

// Each pass reads a name, an optional argument list, then '.' or the end of the path. For "a(1)b",
// the 'b' at index 4 raises "'.' or '(' was expected".
std::vector<PathStep> parse_path(std::string_view path) {
  std::vector<PathStep> steps;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    while (i < path.size() && name_char(path[i])) ++i;
    if (i == start) bad_path(path, i, "a name was expected");
    PathStep step{std::string(path.substr(start, i - start)), {}};
    if (i < path.size() && path[i] == '(') {
      const std::size_t close = closing_paren(path, i);
      step.args = parse_args(path, i, close);
      i = close + 1;
    }
    steps.push_back(std::move(step));
    // Only a complete step may end the path, so a trailing '.' fails on the next pass.
    if (i == path.size()) return steps;
    if (path[i] != '.') bad_path(path, i, "'.' or '(' was expected");
    ++i;
  }
}

Variant resolve_get(std::string_view path, const VariableLookup& variables) {
  const auto steps = parse_path(path);
  Variant current = walk(steps, variables);
  // A single step is the variable or form itself, returned without invoking anything.
  if (steps.size() == 1) return current;
  std::vector<Variant> args = steps.back().args;
  return step_into(current, steps.back(), CallKind::PropertyGet, args);
}

void resolve_put(std::string_view path, Variant value, const VariableLookup& variables) {
  const auto steps = parse_path(path);
  // Refuses a bare name, and also a last step with arguments such as "List(2)".
  if (steps.size() == 1 || !steps.back().args.empty())
    throw AutomationError(automation::errors::kInvalidArgument, std::string(kSource),
                          fmt::format("Bad path \"{}\": only a property without arguments can be assigned", path));
  Variant current = walk(steps, variables);
  Variant args[1] = {std::move(value)};
  step_into(current, steps.back(), CallKind::PropertyPut, args);
}

Variant resolve_call(std::string_view path, std::vector<Variant> extra_args, const VariableLookup& variables) {
  const auto steps = parse_path(path);
  // A bare name cannot be called: the method has to be a member of some object.
  if (steps.size() == 1)
    throw AutomationError(automation::errors::kInvalidArgument, std::string(kSource),
                          fmt::format("Bad path \"{}\": name the member to call after the object", path));
  Variant current = walk(steps, variables);
  std::vector<Variant> args = steps.back().args;
  // Path arguments come first, so "x.M(1)" called with {2} invokes M(1, 2).
  args.insert(args.end(), std::make_move_iterator(extra_args.begin()), std::make_move_iterator(extra_args.end()));
  return step_into(current, steps.back(), CallKind::Method, args);
}

}  // namespace dovetrace::forms
