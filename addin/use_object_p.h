#pragma once

#include <memory>

#include "addin/company_dictionary_writer.h"
#include "platform/automation/error.h"

namespace dovetrace::addin::detail {

// A step on an object that an earlier, skipped step left unset fails as the host's object model
// does, so the caller's error handling sees the same error number.
template <class T>
T& use(const std::shared_ptr<T>& object) {
  if (!object)
    throw automation::AutomationError(kObjectNotSet, "Menuvane", "Object variable or With block variable not set");
  return *object;
}

}  // namespace dovetrace::addin::detail
