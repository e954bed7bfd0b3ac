/*
 * Gives Object its default handling of dispatch ids and the by-value helpers, which forward to the
 * name-based invoke.
 */
#include "platform/automation/object.h"

namespace dovetrace::automation {

// An object that does not override this has no dispatch ids, so every id is an unknown name.
Variant Object::invoke(DispId id, CallKind, std::span<Variant>) {
  throw AutomationError(errors::kUnknownName, "automation", "Unknown dispatch id " + std::to_string(id));
}

Variant Object::call(std::string_view method, std::vector<Variant> args) {
  // args is a copy, so anything a member writes back into it is lost when this returns.
  return invoke(method, CallKind::Method, args);
}

Variant Object::get(std::string_view property, std::vector<Variant> args) {
  return invoke(property, CallKind::PropertyGet, args);
}

void Object::put(std::string_view property, Variant value) {
  // A one-element array gives invoke the single argument a put expects.
  Variant args[1] = {std::move(value)};
  invoke(property, CallKind::PropertyPut, args);
}

void expect_args(std::span<Variant> args, std::size_t count, std::string_view member) {
  // The message names the member and both counts, for example "AddTo takes 1 argument(s), got 0".
  if (args.size() != count)
    throw AutomationError(errors::kBadParamCount, "automation",
                          std::string(member) + " takes " + std::to_string(count) + " argument(s), got " +
                              std::to_string(args.size()));
}

}  // namespace dovetrace::automation
