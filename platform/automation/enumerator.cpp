/*
 * Implements the snapshot enumerator and two helpers for walking late-bound collections. The
 * enumerator's script members come from one static DispatchTable, built on first use. Clone shares
 * the item vector and copies only the position. for_each_item finds a collection's enumerator and
 * drains it through next, and items_by_index builds the item list that a collection's _NewEnum can
 * hand to an Enumerator.
 */
#include "platform/automation/enumerator.h"

#include <algorithm>

namespace dovetrace::automation {

std::optional<Variant> Enumerator::next() {
  if (at_end()) return std::nullopt;
  // The item is returned and then the position advances. With three items, calls one to three
  // return items 0, 1 and 2, and the fourth returns nullopt.
  return (*items_)[position_++];
}

Variant Enumerator::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  static const auto table = [] {
    DispatchTable<Enumerator> t;
    t.method("Next", [](Enumerator& e, std::span<Variant> a) {
      expect_args(a, 0, "Next");
      return e.next().value_or(Variant());
    });
    t.property("AtEnd", [](Enumerator& e, std::span<Variant> a) {
      expect_args(a, 0, "AtEnd");
      return Variant(e.at_end());
    });
    t.method("Skip", [](Enumerator& e, std::span<Variant> a) {
      expect_args(a, 1, "Skip");
      const auto count = a[0].to_int32();
      // A negative count is refused before the cast, which would otherwise wrap it to a huge
      // size_t. skip clamps any count that runs past the end.
      if (count < 0) throw AutomationError(errors::kInvalidArgument, "automation", "Skip takes a count of 0 or more");
      e.skip(static_cast<std::size_t>(count));
      return Variant();
    });
    t.method("Reset", [](Enumerator& e, std::span<Variant> a) {
      expect_args(a, 0, "Reset");
      e.reset();
      return Variant();
    });
    t.method("Clone", [](Enumerator& e, std::span<Variant> a) {
      expect_args(a, 0, "Clone");
      // The clone shares items_ and starts at this enumerator's position. After that, the two
      // advance independently.
      return Variant(ObjectPtr(new Enumerator(e.items_, e.position_)));
    });
    return t;
  }();
  return table.invoke(*this, member, kind, args);
}

void for_each_item(Object& collection, const std::function<void(const Variant&)>& visit) {
  Variant result;
  try {
    result = collection.invoke(kDispIdNewEnum, CallKind::PropertyGet, {});
  } catch (const AutomationError& e) {
    // Only an unknown-name error falls back to asking by name. Any other error from the collection
    // is passed on.
    if (e.number() != errors::kUnknownName) throw;
    result = collection.get(kNewEnumName);
  }
  const auto enumerator = result.as<Enumerator>();
  if (!enumerator) throw AutomationError(errors::kTypeMismatch, "automation", "_NewEnum did not return an enumerator");
  while (auto item = enumerator->next()) visit(*item);
}

std::vector<Variant> items_by_index(Object& collection) {
  const std::int32_t count = collection.get("Count").to_int32();
  std::vector<Variant> items;
  items.reserve(static_cast<std::size_t>(std::max(count, 0)));
  // Items are read at indexes 1 to Count. A Count of zero or less reads nothing and reserves
  // nothing.
  for (std::int32_t i = 1; i <= count; ++i) items.push_back(collection.call("Item", {i}));
  return items;
}

}  // namespace dovetrace::automation
