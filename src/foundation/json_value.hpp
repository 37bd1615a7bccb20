// The one JSON value type of the program: ordered objects (insertion order, like Python's dict)
// with hashed key lookup, so that large artifacts (a manifest's `nodes`) stay fast to query.
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/ordered_map.hpp"

namespace vellumark::foundation {

class Json;
class JsonObject;
using JsonArray = std::vector<Json>;

// Asking a value for a kind it does not hold (as_string on a number, [] on a list by key, ...).
class JsonTypeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A missing key or an index out of range in `at`.
class JsonKeyError : public std::out_of_range {
public:
  using std::out_of_range::out_of_range;
};

enum class JsonType : std::uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object };

class Json {
public:
  Json() noexcept {}
  Json(std::nullptr_t) noexcept {}
  Json(bool value) noexcept : type_(JsonType::Bool) { u_.b = value; }
  template <std::integral T>
  requires(!std::same_as<T, bool>) Json(T value)
  noexcept {
    if constexpr (std::is_signed_v<T>) {
      type_ = JsonType::Int;
      u_.i = value;
    } else if (static_cast<std::uint64_t>(value) <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      type_ = JsonType::Int;
      u_.i = static_cast<std::int64_t>(value);
    } else {
      type_ = JsonType::UInt;
      u_.u = value;
    }
  }
  Json(double value) noexcept : type_(JsonType::Double) { u_.d = value; }
  Json(const char* text) : Json(std::string_view(text)) {}
  Json(const std::string& text) : Json(std::string_view(text)) {}
  Json(std::string_view text);
  Json(JsonArray items);
  Json(JsonObject members);

  static Json array(std::initializer_list<Json> items = {});
  static Json object(std::initializer_list<std::pair<std::string_view, Json>> members = {});

  Json(const Json& other);
  Json(Json&& other) noexcept : type_(other.type_), len_(other.len_), u_(other.u_) {
    other.type_ = JsonType::Null;
  }
  Json& operator=(const Json& other);
  Json& operator=(Json&& other) noexcept;
  ~Json() { release(); }

  JsonType type() const noexcept { return type_; }
  const char* type_name() const noexcept;
  bool is_null() const noexcept { return type_ == JsonType::Null; }
  bool is_bool() const noexcept { return type_ == JsonType::Bool; }
  // Integers are Int (int64) or, above the int64 range, UInt (uint64).
  bool is_int() const noexcept { return type_ == JsonType::Int || type_ == JsonType::UInt; }
  bool is_double() const noexcept { return type_ == JsonType::Double; }
  bool is_number() const noexcept { return is_int() || is_double(); }
  bool is_string() const noexcept { return type_ == JsonType::String; }
  bool is_array() const noexcept { return type_ == JsonType::Array; }
  bool is_object() const noexcept { return type_ == JsonType::Object; }

  bool as_bool() const;
  std::int64_t as_int() const;   // throws for a UInt beyond the int64 range
  std::uint64_t as_uint() const; // throws for a negative Int
  double as_double() const;      // any number
  std::string_view as_string() const;
  std::string str() const { return std::string(as_string()); }
  JsonArray& as_array();
  const JsonArray& as_array() const;
  JsonObject& as_object();
  const JsonObject& as_object() const;

  // Length of an array, object or string.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Object access. The non-const [] and set() turn a null value into an empty object first.
  Json& operator[](std::string_view key);
  const Json& operator[](std::string_view key) const { return at(key); }
  Json& at(std::string_view key);
  const Json& at(std::string_view key) const;
  Json* find(std::string_view key) noexcept;             // nullptr when absent or not an object
  const Json* find(std::string_view key) const noexcept; // nullptr when absent or not an object
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  Json get(std::string_view key, Json fallback = {}) const;
  // Inserts at the end, or replaces the value in place when the key exists (dict semantics).
  Json& set(std::string_view key, Json value);
  bool erase(std::string_view key);

  // Array access. push_back turns a null value into an empty array first.
  Json& operator[](std::size_t index);
  const Json& operator[](std::size_t index) const { return at(index); }
  Json& at(std::size_t index);
  const Json& at(std::size_t index) const;
  void push_back(Json value);
  void erase(std::size_t index);

  // Python equality: objects compare without regard to order, 1 == 1.0, bool is not a number.
  friend bool operator==(const Json& a, const Json& b);

private:
  static constexpr std::size_t INLINE_CAPACITY = 8;
  void release() noexcept;
  void assign_string(std::string_view text); // on a null value
  void copy_from(const Json& other);
  [[noreturn]] void type_error(const char* wanted) const;

  JsonType type_ = JsonType::Null;
  std::uint32_t len_ = 0; // string length
  union Payload {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double d;
    char small[INLINE_CAPACITY];
    char* heap;
    JsonArray* array;
    JsonObject* object;
  } u_{};
};

// Members in insertion order with hashed lookup (see OrderedMap). `obj["new"] = obj["old"]`
// reads "old" first and may move it by inserting, so copy it into a local value first.
class JsonObject : public OrderedMap<std::string, Json> {
public:
  JsonObject() = default;
  JsonObject(std::initializer_list<std::pair<std::string_view, Json>> members);

  Json& at(std::string_view key);
  const Json& at(std::string_view key) const;
  Json& operator[](std::string_view key); // inserts null when absent
  Json& set(std::string_view key, Json value);

  friend bool operator==(const JsonObject& a, const JsonObject& b);
};

} // namespace vellumark::foundation
