/*
 * Implements JsonObject lookup and update on top of its find and append, appending new keys and
 * replacing the value of keys already present.
 */
#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// A key repeated in the list overwrites the earlier value in place, so it keeps the position of
// its first occurrence.
JsonObject::JsonObject(std::initializer_list<std::pair<std::string_view, Json>> members) {
  reserve(members.size());
  for (const auto& [key, value] : members) {
    set(key, value);
  }
}

Json& JsonObject::at(std::string_view key) {
  Json* found = find(key);
  if (found == nullptr) {
    throw JsonKeyError("JSON object has no key '" + std::string(key) + "'");
  }
  return *found;
}

const Json& JsonObject::at(std::string_view key) const {
  // Reuses the throwing lookup; at only reads, so the cast never writes through a const object.
  return const_cast<JsonObject*>(this)->at(key);
}

Json& JsonObject::operator[](std::string_view key) {
  if (Json* found = find(key)) {
    return *found;
  }
  // A missing key is inserted with a null Json and a reference to it is returned.
  return set(key, Json());
}

Json& JsonObject::set(std::string_view key, Json value) {
  if (Json* found = find(key)) {
    *found = std::move(value);
    return *found;
  }
  if (size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
    throw JsonTypeError("JSON object too large");
  }
  return append(key, std::move(value));
}

// Member order is not compared: equal sizes, and each key of a found in b with an equal value.
bool operator==(const JsonObject& a, const JsonObject& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (const auto& [key, value] : a) {
    const Json* other = b.find(key);
    if (other == nullptr || !(*other == value)) {
      return false;
    }
  }
  return true;
}

} // namespace vellumark::foundation
