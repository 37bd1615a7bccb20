// The program's one insertion-ordered map: entries in a vector in the order their keys first
// came, and past a short scan an open-addressing index of positions for O(1) lookups. JSON
// objects, graph adjacency and the lineage tables are all this map; what differs between them
// (hashing, when to index, how erasing works) is the key policy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vellumark::foundation {

// Text keys, looked up by string_view. Erasing shifts the later entries down, so that iterating
// needs no checks and entries() is a plain vector of pairs.
struct TextKeys {
  using Lookup = std::string_view;
  static std::size_t hash(std::string_view key) noexcept {
    return std::hash<std::string_view>{}(key);
  }
  // Most objects have a handful of keys: a scan beats hashing until the map grows.
  static constexpr std::size_t SCAN_LIMIT = 11;
  static constexpr std::size_t MIN_INDEX = 32;
  // Index places per entry, at least, after the index is rebuilt.
  static constexpr std::size_t SPREAD = 2;
  static constexpr bool TOMBSTONES = false;
};

// Dense integer ids (graph node slots). Wide graphs erase often, so an erased entry keeps its
// place with the key ERASED until half the entries are holes; iterate with for_each.
struct IdKeys {
  using Lookup = std::size_t;
  static std::size_t hash(std::size_t key) noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >>
                                    32);
  }
  static constexpr std::size_t SCAN_LIMIT = 16;
  static constexpr std::size_t MIN_INDEX = 64;
  static constexpr std::size_t SPREAD = 4;
  static constexpr bool TOMBSTONES = true;
  static constexpr std::size_t ERASED = static_cast<std::size_t>(-1);
};

// A key with an empty value (a set) takes no room for the value: wide graphs hold millions.
template <class Key, class Value> struct KeyOnlyEntry {
  // A constructor, not an aggregate: clang 14 cannot emplace an aggregate from parentheses.
  KeyOnlyEntry() = default;
  KeyOnlyEntry(Key key, Value value) : first(std::move(key)), second(std::move(value)) {}

  Key first;
  [[no_unique_address]] Value second;
};

template <class Key, class Value, class Keys = TextKeys> class OrderedMap {
public:
  using Entry =
      std::conditional_t<std::is_empty_v<Value>, KeyOnlyEntry<Key, Value>, std::pair<Key, Value>>;
  using value_type = Entry;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;
  using Lookup = typename Keys::Lookup;

  std::size_t size() const noexcept {
    if constexpr (Keys::TOMBSTONES)
      return live_;
    else
      return entries_.size();
  }
  bool empty() const noexcept { return size() == 0; }
  void reserve(std::size_t n) { entries_.reserve(n); }

  // Changing a key through an iterator is not allowed. As with std::vector, adding an entry
  // may move the others: a reference taken before an insertion is stale after it.
  iterator begin() noexcept requires(!Keys::TOMBSTONES) { return entries_.begin(); }
  iterator end() noexcept requires(!Keys::TOMBSTONES) { return entries_.end(); }
  const_iterator begin() const noexcept requires(!Keys::TOMBSTONES) { return entries_.begin(); }
  const_iterator end() const noexcept requires(!Keys::TOMBSTONES) { return entries_.end(); }
  const std::vector<Entry>& entries() const noexcept requires(!Keys::TOMBSTONES) {
    return entries_;
  }

  // Visits (key, value) in order.
  template <class F> void for_each(F&& f) const {
    for (const Entry& entry : entries_) {
      if (!erased(entry))
        f(entry.first, entry.second);
    }
  }
  std::vector<Key> keys() const {
    std::vector<Key> out;
    out.reserve(size());
    for_each([&](const Key& key, const Value&) { out.push_back(key); });
    return out;
  }

  // Position of `key` among the entries (in insertion order when nothing was erased).
  std::optional<std::size_t> index_of(Lookup key) const noexcept {
    if (index_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key)
          return i;
      }
      return std::nullopt;
    }
    const std::size_t mask = index_.size() - 1;
    for (std::size_t place = Keys::hash(key) & mask;; place = (place + 1) & mask) {
      const std::uint32_t entry = index_[place];
      if (entry == 0)
        return std::nullopt;
      if (entries_[entry - 1].first == key)
        return entry - 1;
    }
  }
  Value* find(Lookup key) noexcept {
    const auto at = index_of(key);
    return at ? &entries_[*at].second : nullptr;
  }
  const Value* find(Lookup key) const noexcept {
    const auto at = index_of(key);
    return at ? &entries_[*at].second : nullptr;
  }
  bool contains(Lookup key) const noexcept { return index_of(key).has_value(); }

  // Adds `key`, which must be absent, at the end.
  Value& append(Lookup key, Value value) {
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
      throw std::length_error("ordered map too large");
    entries_.emplace_back(Key(key), std::move(value));
    if constexpr (Keys::TOMBSTONES)
      ++live_;
    if (entries_.size() > Keys::SCAN_LIMIT) {
      if (index_.empty() || 2 * entries_.size() > index_.size())
        rebuild_index();
      else
        index_insert(entries_.size() - 1);
    }
    return entries_.back().second;
  }
  // Sets the value of `key`; a new key goes to the end, an existing one keeps its place.
  Value& set(Lookup key, Value value) {
    if (const auto at = index_of(key)) {
      entries_[*at].second = std::move(value);
      return entries_[*at].second;
    }
    return append(key, std::move(value));
  }
  // False when `key` is absent. The later entries keep their order; re-adding goes to the end.
  bool erase(Lookup key) {
    const auto at = index_of(key);
    if (!at)
      return false;
    if constexpr (Keys::TOMBSTONES) {
      --live_;
      entries_[*at].first = Keys::ERASED;
      entries_[*at].second = Value{};
      if (entries_.size() > 2 * live_ + 8)
        compact();
    } else {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
      rebuild_index();
    }
    return true;
  }

  // For readers of whole documents: append without a duplicate check, then finish_appending()
  // once, which keeps a repeated key at its first place with its last value (as a Python dict
  // built from the same document would).
  void append_unchecked(Key key, Value value) requires(!Keys::TOMBSTONES) {
    entries_.emplace_back(std::move(key), std::move(value));
  }
  void finish_appending() requires(!Keys::TOMBSTONES) {
    rebuild_index();
    if (!has_duplicates())
      return;
    std::vector<Entry> appended = std::move(entries_);
    clear();
    for (Entry& entry : appended)
      set(entry.first, std::move(entry.second));
  }

  void clear() noexcept {
    entries_.clear();
    index_.clear();
    if constexpr (Keys::TOMBSTONES)
      live_ = 0;
  }

private:
  static bool erased(const Entry& entry) noexcept {
    if constexpr (Keys::TOMBSTONES)
      return entry.first == Keys::ERASED;
    else
      return false;
  }

  // Small maps compare each key with the ones before it; indexed ones find each key's first
  // place, which is its own unless it is repeated.
  bool has_duplicates() const noexcept {
    for (std::size_t i = 1; i < entries_.size(); ++i) {
      if (!index_.empty()) {
        if (index_of(entries_[i].first) != i)
          return true;
        continue;
      }
      for (std::size_t j = 0; j < i; ++j) {
        if (entries_[i].first == entries_[j].first)
          return true;
      }
    }
    return false;
  }

  void compact() {
    std::vector<Entry> kept;
    kept.reserve(live_);
    for (Entry& entry : entries_) {
      if (!erased(entry))
        kept.push_back(std::move(entry));
    }
    entries_ = std::move(kept);
    rebuild_index();
  }

  void rebuild_index() {
    index_.clear();
    if (entries_.size() <= Keys::SCAN_LIMIT) {
      index_.shrink_to_fit();
      return;
    }
    std::size_t capacity = Keys::MIN_INDEX;
    while (capacity < Keys::SPREAD * entries_.size())
      capacity *= 2;
    index_.assign(capacity, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!erased(entries_[i]))
        index_insert(i);
    }
  }

  void index_insert(std::size_t position) {
    const std::size_t mask = index_.size() - 1;
    std::size_t place = Keys::hash(entries_[position].first) & mask;
    while (index_[place] != 0)
      place = (place + 1) & mask;
    index_[place] = static_cast<std::uint32_t>(position + 1);
  }

  struct Uncounted {};

  std::vector<Entry> entries_;
  // Entries not erased; without tombstones that is all of them, and JSON objects are many.
  [[no_unique_address]] std::conditional_t<Keys::TOMBSTONES, std::size_t, Uncounted> live_{};
  // Open addressing with linear probing: entry position + 1, 0 for a free place; empty while
  // a scan is enough. Erased entries keep their place until compact() rebuilds it.
  std::vector<std::uint32_t> index_;
};

} // namespace vellumark::foundation
