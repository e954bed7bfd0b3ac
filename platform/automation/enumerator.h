#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/automation/object.h"

namespace dovetrace::automation {

// The dispatch id late-bound callers ask a collection for when they walk it with For Each.
inline constexpr DispId kDispIdNewEnum = -4;
inline constexpr std::string_view kNewEnumName = "_NewEnum";

// What a collection's _NewEnum hands out: the items as they were when the walk began, so a loop
// that changes the collection neither skips nor repeats an item. Members: Next (the next item, or
// Empty once AtEnd), AtEnd, Skip(count), Reset, Clone.
class Enumerator : public Object {
 public:
  explicit Enumerator(std::vector<Variant> items) : items_(std::make_shared<const std::vector<Variant>>(std::move(items))) {}

  [[nodiscard]] std::optional<Variant> next();
  [[nodiscard]] bool at_end() const { return position_ >= items_->size(); }
  void skip(std::size_t count) { position_ = std::min(items_->size(), position_ + count); }
  void reset() { position_ = 0; }

  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override;

 private:
  Enumerator(std::shared_ptr<const std::vector<Variant>> items, std::size_t position)
      : items_(std::move(items)), position_(position) {}

  std::shared_ptr<const std::vector<Variant>> items_;
  std::size_t position_ = 0;
};

// For Each over a late-bound collection: asks it for _NewEnum (by dispatch id, then by name) and
// visits every item. A collection without one raises the caller's usual "unknown name" error.
void for_each_item(Object& collection, const std::function<void(const Variant&)>& visit);

// Reads a 1-based collection through Count and Item, for collections whose _NewEnum is built from them.
[[nodiscard]] std::vector<Variant> items_by_index(Object& collection);

}  // namespace dovetrace::automation
