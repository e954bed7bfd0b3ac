#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dovetrace::automation {

// Well-known error numbers raised by the automation layer itself.
namespace errors {
inline constexpr std::int32_t kUnknownName = static_cast<std::int32_t>(0x80020006);     // no such member
inline constexpr std::int32_t kTypeMismatch = static_cast<std::int32_t>(0x80020005);    // value of the wrong kind
inline constexpr std::int32_t kBadParamCount = static_cast<std::int32_t>(0x8002000E);   // wrong number of arguments
inline constexpr std::int32_t kClassNotRegistered = static_cast<std::int32_t>(0x80040154);
inline constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057);
inline constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005);
}  // namespace errors

// The one error type that crosses component boundaries: a 32-bit number, the source that raised it
// and a description for people.
class AutomationError : public std::runtime_error {
 public:
  AutomationError(std::int32_t number, std::string source, std::string description);

  [[nodiscard]] std::int32_t number() const { return number_; }
  [[nodiscard]] const std::string& source() const { return source_; }
  [[nodiscard]] const std::string& description() const { return description_; }

 private:
  std::int32_t number_;
  std::string source_;
  std::string description_;
};

// "0x80040154" style rendering used in messages.
[[nodiscard]] std::string hex_number(std::int32_t number);

}  // namespace dovetrace::automation
