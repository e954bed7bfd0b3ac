/*
 * Converts a Variant's held value to text, numbers, a boolean or an object under the automation
 * coercion rules, and throws AutomationError when a value cannot become the requested kind.
 * to_double is the hub of the numeric paths. to_int16 and to_int32 return the value unchanged when
 * it already has that exact type, and otherwise round and range-check the double. to_bool first
 * matches the words True and False, then falls back to the double. Text becomes a number only
 * through parse_number, which checks the characters before letting strtod read them.
 */
#include "platform/automation/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "platform/automation/error.h"

namespace dovetrace::automation {
namespace {

// Every coercion failure goes through here as a kTypeMismatch error whose message begins "Type
// mismatch: ".
[[noreturn]] void type_mismatch(std::string_view what) {
  throw AutomationError(errors::kTypeMismatch, "automation", fmt::format("Type mismatch: {}", what));
}

// Reads text as a number the way automation conversions do: surrounding blanks allowed,
// the whole rest must be a decimal number.
bool parse_number(const std::string& text, double& out) {
  std::size_t b = text.find_first_not_of(" \t");
  std::size_t e = text.find_last_not_of(" \t");
  // Empty or all-blank text has no number, so "" and "  " fail rather than read as zero.
  if (b == std::string::npos) return false;
  std::string core = text.substr(b, e - b + 1);
  // The character check keeps strtod from reading forms such as "inf", "nan" or "0x1A". The
  // end-pointer test below then rejects leftovers such as "1-2", of which strtod reads only "1".
  if (core.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  // errno is cleared first so that only this call's ERANGE counts: "1e999" fails instead of
  // becoming infinity.
  errno = 0;
  char* end = nullptr;
  out = std::strtod(core.c_str(), &end);
  return errno == 0 && end == core.c_str() + core.size();
}

std::int64_t round_to_integer(double d, std::int64_t lo, std::int64_t hi) {
  if (!std::isfinite(d)) type_mismatch("not a finite number");
  // For example 2.5 gives 2, 3.5 gives 4 and -0.5 gives -0.
  double r = std::nearbyint(d);  // banker's rounding under the default rounding mode
  // The range is checked after rounding: for Int16, 32767.4 rounds to 32767 and fits, while
  // 32767.6 rounds to 32768 and overflows.
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi))
    throw AutomationError(errors::kInvalidArgument, "automation", "Overflow");
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::string Variant::to_string() const {
  switch (type()) {
    case Type::Empty: return {};
    case Type::String: return std::get<std::string>(value_);
    case Type::Int16: return std::to_string(std::get<std::int16_t>(value_));
    case Type::Int32: return std::to_string(std::get<std::int32_t>(value_));
    // These capitalized words are the ones to_bool reads back as booleans.
    case Type::Bool: return std::get<bool>(value_) ? "True" : "False";
    case Type::Double: return fmt::format("{}", std::get<double>(value_));
    // type_mismatch never returns, so this case cannot fall through to the return below.
    case Type::Object: type_mismatch("object used as text");
  }
  return {};
}

double Variant::to_double() const {
  switch (type()) {
    case Type::Empty: return 0;
    case Type::String: {
      double d = 0;
      if (!parse_number(std::get<std::string>(value_), d))
        type_mismatch("\"" + std::get<std::string>(value_) + "\" is not a number");
      return d;
    }
    case Type::Int16: return std::get<std::int16_t>(value_);
    case Type::Int32: return std::get<std::int32_t>(value_);
    // True counts as -1, so to_int16 or to_int32 of true gives -1.
    case Type::Bool: return std::get<bool>(value_) ? -1 : 0;
    case Type::Double: return std::get<double>(value_);
    case Type::Object: type_mismatch("object used as a number");
  }
  return 0;
}

std::int32_t Variant::to_int32() const {
  // Every other type, Int16 included, goes through to_double and round_to_integer, so "12.5" gives
  // 12 and "abc" throws a type mismatch.
  if (type() == Type::Int32) return std::get<std::int32_t>(value_);
  return static_cast<std::int32_t>(round_to_integer(
      to_double(), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int16_t Variant::to_int16() const {
  if (type() == Type::Int16) return std::get<std::int16_t>(value_);
  return static_cast<std::int16_t>(round_to_integer(
      to_double(), std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

bool Variant::to_bool() const {
  if (type() == Type::Bool) return std::get<bool>(value_);
  if (type() == Type::String) {
    const auto& s = std::get<std::string>(value_);
    // This accepts "True", "true", "TRUE" and also "tRUE". Another mix such as "TrUe" falls
    // through to to_double and fails as a non-number.
    if (s.size() == 4 && (s[0] == 'T' || s[0] == 't') && (s.substr(1) == "rue" || s.substr(1) == "RUE")) return true;
    if (s.size() == 5 && (s[0] == 'F' || s[0] == 'f') && (s.substr(1) == "alse" || s.substr(1) == "ALSE")) return false;
  }
  // Any nonzero number is true, so "0" and Empty give false while "-1" and "2.5" give true.
  return to_double() != 0;
}

ObjectPtr Variant::to_object() const {
  if (type() == Type::Object) return std::get<ObjectPtr>(value_);
  // Empty yields a null object rather than an error, so as<T>() on Empty gives null.
  if (type() == Type::Empty) return nullptr;
  type_mismatch("value used as an object");
}

}  // namespace dovetrace::automation
