#pragma once

#include <string>

#include "platform/automation/error.h"

namespace dovetrace::server {

inline constexpr const char* kErrorSource = "Kestrune.ContactServer";

// The database could not be reached or a statement failed. The description carries the database's
// own message, and never a password.
class DatabaseFailure : public automation::AutomationError {
 public:
  explicit DatabaseFailure(std::string description)
      : AutomationError(automation::errors::kFail, kErrorSource, std::move(description)) {}
};

// The criteria could not be read (too few input nodes, or a criteria document that is not XML);
// nothing was queried.
class BadCriteria : public automation::AutomationError {
 public:
  // "Object variable not set": what reading a node past the end of a node list raises.
  static constexpr std::int32_t kNumber = static_cast<std::int32_t>(0x800A005B);
  explicit BadCriteria(std::string description) : AutomationError(kNumber, kErrorSource, std::move(description)) {}
};

// The criteria match more rows than the caller set as its bound; nothing was answered.
class TooManyRows : public automation::AutomationError {
 public:
  explicit TooManyRows(std::string description)
      : AutomationError(automation::errors::kFail, kErrorSource, std::move(description)) {}
};

}  // namespace dovetrace::server
