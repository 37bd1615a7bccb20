// The ways a column is read (the "ntype" of a column lineage edge) and the filter words that
// decide which of them a lineage request records.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::lineage {

enum class Usage { AS_IS, TRANSFORM, FILTER, HAVING, QUALIFY, GROUP_BY, JOIN_KEY };

struct UsageKind {
  Usage usage;
  std::string_view text;        // what the edge's "ntype" list holds
  std::string_view filter_word; // the word of the lineage filter that admits it
};

// Each kind's own text admits it; HAVING and QUALIFY tests also come with the "filter" word.
inline constexpr std::array<UsageKind, 7> USAGE_KINDS = {{
    {Usage::AS_IS, "as_is", "as_is"},
    {Usage::TRANSFORM, "transform", "transform"},
    {Usage::FILTER, "filter", "filter"},
    {Usage::HAVING, "having", "filter"},
    {Usage::QUALIFY, "qualify", "filter"},
    {Usage::GROUP_BY, "group_by", "group_by"},
    {Usage::JOIN_KEY, "join_key", "join_key"},
}};

std::string_view usage_text(Usage usage);

// The kinds of one edge, each at most once, in the order first met (the order its "ntype" list
// is written in). Packed into the edge's label: four bits per kind, so an edge costs no JSON.
class UsageKinds {
public:
  constexpr UsageKinds() = default;
  constexpr UsageKinds(Usage usage) : bits_(static_cast<std::uint32_t>(usage) + 1) {}
  static constexpr UsageKinds from_bits(std::uint32_t bits) {
    UsageKinds k;
    k.bits_ = bits;
    return k;
  }
  constexpr std::uint32_t bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  bool contains(Usage usage) const;
  // This list, then the kinds of `other` that it lacks.
  UsageKinds united(UsageKinds other) const;
  template <class F> void for_each(F&& f) const {
    for (std::uint32_t b = bits_; b != 0; b >>= 4)
      f(static_cast<Usage>((b & 0xF) - 1));
  }
  friend constexpr bool operator==(UsageKinds, UsageKinds) = default;

private:
  std::uint32_t bits_ = 0;
};

// Whether `word` names a usage kind (matched exactly, case included).
bool is_filter_word(std::string_view word);
// The kinds' texts, for a message that lists what a filter may name.
std::string filter_words_text();

// The request's filter words: none (absent or empty) admits every kind; otherwise a kind is
// admitted when its own text or its filter word is listed exactly as written. Unknown words
// admit nothing (the command refuses them before).
class LineageFilter {
public:
  LineageFilter() = default;
  explicit LineageFilter(const std::optional<std::vector<std::string>>& words);
  bool admits(Usage usage) const;
  bool admits_all() const { return words_.empty(); }
  // Whether the kind named by an edge's "ntype" entry is admitted.
  bool admits(std::string_view kind_text) const;
  // The admitted kinds of `kinds`, in their order.
  UsageKinds admitted(UsageKinds kinds) const;

private:
  std::vector<std::string> words_;
};

} // namespace vellumark::lineage
