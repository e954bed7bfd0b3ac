#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/automation/error.h"

namespace dovetrace::registry {

namespace errors {
// Numbers in the Windows-error range that the registry's own callers would have seen.
inline constexpr std::int32_t kCorruptHive = static_cast<std::int32_t>(0x800703F1);    // unreadable hive file
inline constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005);   // no permission
inline constexpr std::int32_t kPathNotFound = static_cast<std::int32_t>(0x80070003);   // hive folder missing
inline constexpr std::int32_t kInvalidName = static_cast<std::int32_t>(0x8007007B);    // unusable key name
inline constexpr std::int32_t kWriteFault = static_cast<std::int32_t>(0x8007001D);     // saving failed
inline constexpr std::int32_t kSharingViolation = static_cast<std::int32_t>(0x80070020);  // another program saves
}  // namespace errors

// A failure of the settings store. Errors about a hive file name the file, and the line when the
// file could not be parsed.
class RegistryError : public automation::AutomationError {
 public:
  RegistryError(std::int32_t number, std::string description, std::filesystem::path file = {}, int line = 0);

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }
  // 1-based line of a parse error; 0 when the error is not about one line.
  [[nodiscard]] int line() const { return line_; }

 private:
  std::filesystem::path file_;
  int line_;
};

}  // namespace dovetrace::registry
