#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace dovetrace::automation {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

// The value type of every late-bound call: what an automation argument or result can hold.
class Variant {
 public:
  enum class Type { Empty, String, Int16, Int32, Bool, Double, Object };

  Variant() = default;
  Variant(std::string s) : value_(std::move(s)) {}
  Variant(const char* s) : value_(std::string(s)) {}
  Variant(std::int16_t v) : value_(v) {}
  Variant(std::int32_t v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(ObjectPtr o) : value_(std::move(o)) {}
  template <class T>
    requires std::is_base_of_v<Object, T>
  Variant(std::shared_ptr<T> o) : value_(ObjectPtr(std::move(o))) {}

  [[nodiscard]] Type type() const { return static_cast<Type>(value_.index()); }
  [[nodiscard]] bool is_empty() const { return type() == Type::Empty; }

  // Coercions follow the automation rules: numbers and booleans convert to text and back,
  // text converts to a number only when it reads as one; anything else throws a type mismatch.
  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] std::int16_t to_int16() const;
  [[nodiscard]] std::int32_t to_int32() const;
  [[nodiscard]] bool to_bool() const;
  [[nodiscard]] double to_double() const;
  [[nodiscard]] ObjectPtr to_object() const;

  template <class T>
  [[nodiscard]] std::shared_ptr<T> as() const {
    return std::dynamic_pointer_cast<T>(to_object());
  }

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  std::variant<std::monostate, std::string, std::int16_t, std::int32_t, bool, double, ObjectPtr> value_;
};

}  // namespace dovetrace::automation
