/*
 * Implements the Json value as a tagged union: type_ picks the live member of u_, strings of up to
 * 8 bytes sit inline, and longer strings, arrays and objects are owned through raw heap pointers.
 * release() is the one place that frees that storage; the constructors, assign_string and
 * copy_from fill it only on a value that is still null. The tag and the pointer must therefore
 * change together. Accessors check the tag and throw JsonTypeError through type_error, index
 * access throws JsonKeyError, and equality follows Python's rules for mixing integers and floats.
 */
#include "foundation/json_value.hpp"

#include <cmath>
#include <cstring>
#include <memory>

namespace vellumark::foundation {

Json::Json(std::string_view text) {
  assign_string(text);
}

// Expects a null value, because it overwrites type_ and u_ without freeing anything. A 5-byte text
// is copied into u_.small with no allocation. A 9-byte text gets an exact-size heap buffer with no
// terminating zero, so len_ is always needed to read it back.
void Json::assign_string(std::string_view text) {
  // len_ is 32 bits, so longer text is refused before the tag changes, and the value stays null.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw JsonTypeError("JSON string longer than 4 GiB");
  }
  type_ = JsonType::String;
  len_ = static_cast<std::uint32_t>(text.size());
  if (len_ <= INLINE_CAPACITY) {
    if (len_ > 0) {
      std::memcpy(u_.small, text.data(), len_);
    }
  } else {
    // Skips zeroing because every byte is overwritten at once. The released pointer is taken back
    // and freed by release() when len_ exceeds INLINE_CAPACITY.
    auto buffer = std::make_unique_for_overwrite<char[]>(len_);
    std::memcpy(buffer.get(), text.data(), len_);
    u_.heap = buffer.release();
  }
}

Json::Json(JsonArray items) : type_(JsonType::Array) {
  u_.array = std::make_unique<JsonArray>(std::move(items)).release();
}

Json::Json(JsonObject members) : type_(JsonType::Object) {
  u_.object = std::make_unique<JsonObject>(std::move(members)).release();
}

Json Json::array(std::initializer_list<Json> items) {
  return Json(JsonArray(items));
}

Json Json::object(std::initializer_list<std::pair<std::string_view, Json>> members) {
  return Json(JsonObject(members));
}

// Starts from the default null state, which copy_from and assign_string rely on.
Json::Json(const Json& other) {
  copy_from(other);
}

Json& Json::operator=(const Json& other) {
  if (this != &other) {
    // Copying into a temporary first means a throwing copy, such as a failed allocation, leaves
    // *this unchanged.
    Json copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Json& Json::operator=(Json&& other) noexcept {
  if (this != &other) {
    // Detach first: `other` may live inside the tree that release() frees.
    Json moved;
    // Only other's tag needs resetting; its stale u_ is never read while the tag is Null.
    moved.type_ = other.type_;
    moved.len_ = other.len_;
    moved.u_ = other.u_;
    other.type_ = JsonType::Null;
    release();
    type_ = moved.type_;
    len_ = moved.len_;
    u_ = moved.u_;
    // The Null tag stops moved's destructor from freeing the payload that now belongs to *this.
    moved.type_ = JsonType::Null;
  }
  return *this;
}

// Each owning pointer is wrapped in a temporary unique_ptr that is destroyed at once, which frees
// it; scalars and inline strings own nothing. Resetting the tag makes a second call free nothing.
void Json::release() noexcept {
  switch (type_) {
  case JsonType::String:
    if (len_ > INLINE_CAPACITY) {
      std::unique_ptr<char[]>{u_.heap};
    }
    break;
  case JsonType::Array:
    std::unique_ptr<JsonArray>{u_.array};
    break;
  case JsonType::Object:
    std::unique_ptr<JsonObject>{u_.object};
    break;
  default:
    break;
  }
  type_ = JsonType::Null;
}

// Expects *this null. Strings go through assign_string, which sets type_ and len_ itself, hence
// the early return. Arrays and objects are deep-copied, and scalars copy the union bits.
void Json::copy_from(const Json& other) {
  switch (other.type_) {
  case JsonType::String:
    assign_string(other.as_string());
    return;
  case JsonType::Array:
    u_.array = std::make_unique<JsonArray>(*other.u_.array).release();
    break;
  case JsonType::Object:
    u_.object = std::make_unique<JsonObject>(*other.u_.object).release();
    break;
  default:
    u_ = other.u_;
    break;
  }
  type_ = other.type_;
  len_ = other.len_;
}

// Uses Python's type names, so Int and UInt both read "int".
const char* Json::type_name() const noexcept {
  switch (type_) {
  case JsonType::Null:
    return "null";
  case JsonType::Bool:
    return "bool";
  case JsonType::Int:
  case JsonType::UInt:
    return "int";
  case JsonType::Double:
    return "float";
  case JsonType::String:
    return "str";
  case JsonType::Array:
    return "list";
  case JsonType::Object:
    return "dict";
  }
  return "?";
}

void Json::type_error(const char* wanted) const {
  throw JsonTypeError(std::string("JSON value is ") + type_name() + ", not " + wanted);
}

bool Json::as_bool() const {
  if (type_ != JsonType::Bool) {
    type_error("bool");
  }
  return u_.b;
}

// The integer constructor stores unsigned values up to INT64_MAX as Int, so a UInt here is
// reported as beyond the int64 range.
std::int64_t Json::as_int() const {
  if (type_ == JsonType::Int) {
    return u_.i;
  }
  if (type_ == JsonType::UInt) {
    throw JsonTypeError("JSON integer " + std::to_string(u_.u) + " exceeds the int64 range");
  }
  type_error("int");
}

std::uint64_t Json::as_uint() const {
  if (type_ == JsonType::UInt) {
    return u_.u;
  }
  if (type_ == JsonType::Int && u_.i >= 0) {
    return static_cast<std::uint64_t>(u_.i);
  }
  if (type_ == JsonType::Int) {
    throw JsonTypeError("JSON integer " + std::to_string(u_.i) + " is negative");
  }
  type_error("int");
}

// Integers above 2^53 lose precision here: 9007199254740993 becomes 9007199254740992.0.
double Json::as_double() const {
  switch (type_) {
  case JsonType::Double:
    return u_.d;
  case JsonType::Int:
    return static_cast<double>(u_.i);
  case JsonType::UInt:
    return static_cast<double>(u_.u);
  default:
    type_error("number");
  }
}

std::string_view Json::as_string() const {
  if (type_ != JsonType::String) {
    type_error("str");
  }
  // Picks inline or heap storage by the same len_ test that assign_string used.
  return {len_ <= INLINE_CAPACITY ? u_.small : u_.heap, len_};
}

JsonArray& Json::as_array() {
  if (type_ != JsonType::Array) {
    type_error("list");
  }
  return *u_.array;
}

const JsonArray& Json::as_array() const {
  // Reuses the checked non-const version; the reference it returns comes back const.
  return const_cast<Json*>(this)->as_array();
}

JsonObject& Json::as_object() {
  if (type_ != JsonType::Object) {
    type_error("dict");
  }
  return *u_.object;
}

const JsonObject& Json::as_object() const {
  return const_cast<Json*>(this)->as_object();
}

std::size_t Json::size() const {
  switch (type_) {
  case JsonType::Array:
    return u_.array->size();
  case JsonType::Object:
    return u_.object->size();
  case JsonType::String:
    return len_;
  default:
    type_error("list, dict or str");
  }
}

// A default Json becomes an empty object, so j["a"]["b"] = 1 builds nested objects; a missing key
// is inserted as null.
Json& Json::operator[](std::string_view key) {
  if (is_null()) {
    *this = Json(JsonObject());
  }
  return as_object()[key];
}

Json& Json::at(std::string_view key) {
  return as_object().at(key);
}
const Json& Json::at(std::string_view key) const {
  return as_object().at(key);
}

Json* Json::find(std::string_view key) noexcept {
  return is_object() ? u_.object->find(key) : nullptr;
}

const Json* Json::find(std::string_view key) const noexcept {
  return is_object() ? u_.object->find(key) : nullptr;
}

// Unlike find, a non-object throws JsonTypeError. A value that is found is returned as a copy.
Json Json::get(std::string_view key, Json fallback) const {
  const Json* found = as_object().find(key);
  return found != nullptr ? *found : std::move(fallback);
}

Json& Json::set(std::string_view key, Json value) {
  if (is_null()) {
    *this = Json(JsonObject());
  }
  return as_object().set(key, std::move(value));
}

bool Json::erase(std::string_view key) {
  return as_object().erase(key);
}

// Unlike the key form, this never grows the array: an index past the end throws JsonKeyError
// through at.
Json& Json::operator[](std::size_t index) {
  return at(index);
}

Json& Json::at(std::size_t index) {
  JsonArray& items = as_array();
  if (index >= items.size()) {
    throw JsonKeyError("JSON list index " + std::to_string(index) + " out of range");
  }
  return items[index];
}

const Json& Json::at(std::size_t index) const {
  return const_cast<Json*>(this)->at(index);
}

void Json::push_back(Json value) {
  if (is_null()) {
    *this = Json(JsonArray());
  }
  as_array().push_back(std::move(value));
}

void Json::erase(std::size_t index) {
  JsonArray& items = as_array();
  if (index >= items.size()) {
    throw JsonKeyError("JSON list index " + std::to_string(index) + " out of range");
  }
  // Later elements shift down by one, so indexes after the erased one change.
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

namespace {

bool numbers_equal(const Json& a, const Json& b) {
  if (a.is_double() || b.is_double()) {
    if (a.is_double() && b.is_double()) {
      return a.as_double() == b.as_double();
    }
    // An integer equals a float only when the float holds exactly that integer.
    const Json& integer = a.is_double() ? b : a;
    double d = a.is_double() ? a.as_double() : b.as_double();
    if (integer.type() == JsonType::Int) {
      // The range check keeps the cast defined, since 2^63 itself overflows int64. trunc rejects
      // fractions, so 3 == 3.0 but 3 != 3.5.
      return d >= -0x1p63 && d < 0x1p63 && std::trunc(d) == d &&
             static_cast<std::int64_t>(d) == integer.as_int();
    }
    // A UInt is compared against [0, 2^64) in the same way.
    return d >= 0 && d < 0x1p64 && std::trunc(d) == d &&
           static_cast<std::uint64_t>(d) == integer.as_uint();
  }
  if (a.type() == b.type()) {
    // Both values share one tag here, so comparing them with the matching accessor is exact.
    return a.type() == JsonType::Int ? a.as_int() == b.as_int() : a.as_uint() == b.as_uint();
  }
  return false; // Int and UInt never hold the same number
}

} // namespace

bool operator==(const Json& a, const Json& b) {
  // Numbers are compared before the tag check because 1 (Int) and 1.0 (Double) carry different
  // tags; Bool is not a number, so true != 1.
  if (a.is_number() && b.is_number()) {
    return numbers_equal(a, b);
  }
  if (a.type_ != b.type_) {
    return false;
  }
  switch (a.type_) {
  case JsonType::Null:
    return true;
  case JsonType::Bool:
    return a.u_.b == b.u_.b;
  case JsonType::String:
    return a.as_string() == b.as_string();
  case JsonType::Array:
    // Vector equality compares element by element through this operator; objects use JsonObject's
    // operator==.
    return *a.u_.array == *b.u_.array;
  case JsonType::Object:
    return *a.u_.object == *b.u_.object;
  default:
    return false;
  }
}

} // namespace vellumark::foundation
