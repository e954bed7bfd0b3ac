#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"
#include "platform/automation/variant.h"

namespace dovetrace::automation {

enum class CallKind { Method, PropertyGet, PropertyPut };
using DispId = std::int32_t;

// A late-bound object: members are reached by name (compared without letter case, as automation
// does) or by dispatch id. Arguments are passed by reference so a member can write back into them.
class Object {
 public:
  virtual ~Object() = default;

  virtual Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) = 0;
  virtual Variant invoke(DispId id, CallKind kind, std::span<Variant> args);

  // Conveniences for callers that hold arguments by value.
  Variant call(std::string_view method, std::vector<Variant> args = {});
  Variant get(std::string_view property, std::vector<Variant> args = {});
  void put(std::string_view property, Variant value);
};

// A member table for one class: each member is a handler taking the object and the arguments.
// Classes that expose members build one static table and forward `invoke` to it.
template <class T>
class DispatchTable {
 public:
  using Handler = std::function<Variant(T&, std::span<Variant>)>;
  using Setter = std::function<void(T&, const Variant&)>;

  DispatchTable& method(std::string name, Handler h, std::optional<DispId> id = std::nullopt) {
    add(std::move(name), id).method = std::move(h);
    return *this;
  }
  // A readable property, optionally writable.
  DispatchTable& property(std::string name, Handler get, Setter set = {}, std::optional<DispId> id = std::nullopt) {
    auto& e = add(std::move(name), id);
    e.get = std::move(get);
    e.set = std::move(set);
    return *this;
  }

  Variant invoke(T& self, std::string_view member, CallKind kind, std::span<Variant> args) const {
    auto it = by_name_.find(fold(member));
    if (it == by_name_.end()) throw unknown(member);
    return dispatch(self, entries_[it->second], kind, args);
  }
  Variant invoke(T& self, DispId id, CallKind kind, std::span<Variant> args) const {
    auto it = by_id_.find(id);
    if (it == by_id_.end()) throw unknown("dispatch id " + std::to_string(id));
    return dispatch(self, entries_[it->second], kind, args);
  }

 private:
  struct Entry {
    std::string name;
    Handler method, get;
    Setter set;
  };

  static std::string fold(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  static AutomationError unknown(std::string_view member) {
    return AutomationError(errors::kUnknownName, "automation", "Unknown name: " + std::string(member));
  }

  Entry& add(std::string name, std::optional<DispId> id) {
    auto key = fold(name);
    auto [it, inserted] = by_name_.try_emplace(key, entries_.size());
    if (inserted) entries_.push_back(Entry{std::move(name), {}, {}, {}});
    if (id) by_id_[*id] = it->second;
    return entries_[it->second];
  }

  static Variant dispatch(T& self, const Entry& e, CallKind kind, std::span<Variant> args) {
    switch (kind) {
      case CallKind::PropertyPut:
        if (!e.set || args.size() != 1)
          throw AutomationError(errors::kUnknownName, "automation", e.name + " cannot be assigned");
        e.set(self, args[0]);
        return {};
      case CallKind::PropertyGet:
        if (e.get) return e.get(self, args);
        [[fallthrough]];
      case CallKind::Method:
        if (e.method) return e.method(self, args);
        if (e.get) return e.get(self, args);
        throw unknown(e.name);
    }
    throw unknown(e.name);
  }

  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> by_name_;
  std::map<DispId, std::size_t> by_id_;
};

// Checks the argument count of a member and names the member in the error.
void expect_args(std::span<Variant> args, std::size_t count, std::string_view member);

}  // namespace dovetrace::automation
