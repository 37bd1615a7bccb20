#include <functional>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

namespace {

std::size_t hash_key(std::string_view key) noexcept {
  return std::hash<std::string_view>{}(key);
}

} // namespace

JsonObject::JsonObject(std::initializer_list<std::pair<std::string_view, Json>> members) {
  items_.reserve(members.size());
  for (const auto& [key, value] : members) {
    set(key, value);
  }
}

std::optional<std::size_t> JsonObject::index_of(std::string_view key) const noexcept {
  if (index_.empty()) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].first == key) {
        return i;
      }
    }
    return std::nullopt;
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t entry = index_[slot];
    if (entry == 0) {
      return std::nullopt;
    }
    if (items_[entry - 1].first == key) {
      return entry - 1;
    }
  }
}

Json* JsonObject::find(std::string_view key) noexcept {
  auto position = index_of(key);
  return position ? &items_[*position].second : nullptr;
}

const Json* JsonObject::find(std::string_view key) const noexcept {
  auto position = index_of(key);
  return position ? &items_[*position].second : nullptr;
}

Json& JsonObject::at(std::string_view key) {
  Json* found = find(key);
  if (found == nullptr) {
    throw JsonKeyError("JSON object has no key '" + std::string(key) + "'");
  }
  return *found;
}

const Json& JsonObject::at(std::string_view key) const {
  return const_cast<JsonObject*>(this)->at(key);
}

Json& JsonObject::operator[](std::string_view key) {
  if (Json* found = find(key)) {
    return *found;
  }
  return set(key, Json());
}

Json& JsonObject::set(std::string_view key, Json value) {
  if (auto position = index_of(key)) {
    items_[*position].second = std::move(value);
    return items_[*position].second;
  }
  if (items_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
    throw JsonTypeError("JSON object too large");
  }
  items_.emplace_back(std::string(key), std::move(value));
  index_insert(items_.size() - 1);
  return items_.back().second;
}

bool JsonObject::erase(std::string_view key) {
  auto position = index_of(key);
  if (!position) {
    return false;
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*position));
  rebuild_index();
  return true;
}

std::vector<std::string> JsonObject::keys() const {
  std::vector<std::string> result;
  result.reserve(items_.size());
  for (const auto& item : items_) {
    result.push_back(item.first);
  }
  return result;
}

void JsonObject::index_insert(std::size_t position) {
  if (items_.size() < INDEX_THRESHOLD) {
    return;
  }
  // Keep the table at most half full.
  if (index_.empty() || items_.size() * 2 > index_.size()) {
    rebuild_index();
    return;
  }
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = hash_key(items_[position].first) & mask;
  while (index_[slot] != 0) {
    slot = (slot + 1) & mask;
  }
  index_[slot] = static_cast<std::uint32_t>(position + 1);
}

void JsonObject::rebuild_index() {
  index_.clear();
  if (items_.size() < INDEX_THRESHOLD) {
    index_.shrink_to_fit();
    return;
  }
  std::size_t capacity = 32;
  while (capacity < items_.size() * 2) {
    capacity *= 2;
  }
  index_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t position = 0; position < items_.size(); ++position) {
    std::size_t slot = hash_key(items_[position].first) & mask;
    while (index_[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    index_[slot] = static_cast<std::uint32_t>(position + 1);
  }
}

void JsonObject::finish_appending() {
  // A repeated key keeps its first position and its last value, as a Python dict built from
  // the same document would.
  bool duplicates = false;
  if (items_.size() < INDEX_THRESHOLD) {
    for (std::size_t i = 1; i < items_.size() && !duplicates; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (items_[i].first == items_[j].first) {
          duplicates = true;
          break;
        }
      }
    }
  } else {
    rebuild_index();
    // With duplicates present, the index holds fewer distinct hits than members.
    for (std::size_t i = 0; i < items_.size() && !duplicates; ++i) {
      duplicates = index_of(items_[i].first) != i;
    }
  }
  if (!duplicates) {
    return;
  }
  std::vector<value_type> members = std::move(items_);
  items_.clear();
  index_.clear();
  for (auto& [key, value] : members) {
    set(key, std::move(value));
  }
}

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
