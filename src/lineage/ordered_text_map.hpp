// A mapping from text keys kept in insertion order, with hashed lookup: the shape of the
// project-wide tables of the lineage analysis (relation names, placeholders, schemas), where
// the order is visible in the output and projects hold thousands of keys.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellumark::lineage {

template <class V> class OrderedTextMap {
public:
  using Entry = std::pair<std::string, V>;

  // Sets the value of `key`; a new key goes to the end, an existing one keeps its place.
  V& set(const std::string& key, V value) {
    if (auto it = index_.find(key); it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return entries_[it->second].second;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }

  const V* find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  V* find(std::string_view key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Position of `key` in insertion order.
  std::optional<std::size_t> index_of(std::string_view key) const {
    auto it = index_.find(key);
    if (it == index_.end())
      return std::nullopt;
    return it->second;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

private:
  // Looked up by string_view without making a string of the key each time.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

} // namespace vellumark::lineage
