/*
 * Builds each error's message as "source (0xXXXXXXXX): description" and writes error numbers as
 * eight uppercase hex digits.
 */
#include "platform/automation/error.h"

#include <fmt/format.h>

namespace dovetrace::automation {

AutomationError::AutomationError(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(fmt::format("{} ({}): {}", source, hex_number(number), description)),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

std::string hex_number(std::int32_t number) {
  // The cast to unsigned makes a negative number such as kFail print as 0x80004005, without a
  // minus sign.
  return fmt::format("0x{:08X}", static_cast<std::uint32_t>(number));
}

}  // namespace dovetrace::automation
