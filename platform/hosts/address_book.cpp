/*
 * Checks contact property names against the fixed list and keeps one process-wide factory for
 * address-book applications. install_factory replaces it under a mutex. create_application copies
 * it under the same mutex and calls the copy after unlocking, raising class-not-registered when
 * none is installed.
 */
#include "platform/hosts/address_book.h"

#include <algorithm>
#include <mutex>

#include "platform/automation/error.h"

namespace dovetrace::hosts::address_book {

bool is_item_property(std::string_view name) {
  // An exact, case-sensitive match.
  return std::find(std::begin(kItemProperties), std::end(kItemProperties), name) != std::end(kItemProperties);
}

namespace {
std::mutex factory_mutex;
Factory& installed_factory() {
  static Factory factory;
  return factory;
}
}  // namespace

void install_factory(Factory factory) {
  std::lock_guard lock(factory_mutex);
  installed_factory() = std::move(factory);
}

ApplicationPtr create_application() {
  Factory factory;
  {
    std::lock_guard lock(factory_mutex);
    factory = installed_factory();
  }
  if (!factory)
    throw automation::AutomationError(automation::errors::kClassNotRegistered, "Outlook.Application",
                                      "Class not registered: no address book is set up");
  return factory();
}

}  // namespace dovetrace::hosts::address_book
