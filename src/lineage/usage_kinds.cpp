/*
 * Looks up usage kinds in USAGE_KINDS, packs the kinds of an edge four bits each, and checks a
 * request's filter words against single kinds, kind texts and packed lists.
 */
#include "lineage/usage_kinds.hpp"

#include <algorithm>

namespace vellumark::lineage {

namespace {

// The result is dereferenced without an end check, which holds because each of the seven Usage
// values has an entry in USAGE_KINDS.
const UsageKind& kind_of(Usage usage) {
  return *std::find_if(USAGE_KINDS.begin(), USAGE_KINDS.end(),
                       [&](const UsageKind& k) { return k.usage == usage; });
}

} // namespace

std::string_view usage_text(Usage usage) {
  return kind_of(usage).text;
}

bool UsageKinds::contains(Usage usage) const {
  bool found = false;
  for_each([&](Usage u) { found = found || u == usage; });
  return found;
}

UsageKinds UsageKinds::united(UsageKinds other) const {
  UsageKinds out = *this;
  int shift = 0;
  // shift counts the nibbles already used, so new kinds go above them. For example, bits 0x21
  // (AS_IS, then TRANSFORM) gives a shift of 8, and adding FILTER (code 3) gives 0x321. Each
  // nibble stores the value plus one, so a zero nibble ends the list.
  for (std::uint32_t b = bits_; b != 0; b >>= 4)
    shift += 4;
  other.for_each([&](Usage u) {
    if (!out.contains(u)) {
      out.bits_ |= (static_cast<std::uint32_t>(u) + 1) << shift;
      shift += 4;
    }
  });
  return out;
}

LineageFilter::LineageFilter(const std::optional<std::vector<std::string>>& words) {
  if (words)
    words_ = *words;
}

bool is_filter_word(std::string_view word) {
  return std::any_of(USAGE_KINDS.begin(), USAGE_KINDS.end(),
                     [&](const UsageKind& k) { return k.text == word; });
}

std::string filter_words_text() {
  std::string out;
  for (const UsageKind& kind : USAGE_KINDS)
    out += (out.empty() ? "'" : ", '") + std::string(kind.text) + "'";
  return out;
}

bool LineageFilter::admits(Usage usage) const {
  if (words_.empty())
    return true;
  const UsageKind& kind = kind_of(usage);
  return std::any_of(words_.begin(), words_.end(), [&](const std::string& word) {
    return word == kind.text || word == kind.filter_word;
  });
}

bool LineageFilter::admits(std::string_view kind_text) const {
  auto kind = std::find_if(USAGE_KINDS.begin(), USAGE_KINDS.end(),
                           [&](const UsageKind& k) { return k.text == kind_text; });
  // A text that names no kind is not admitted.
  return kind != USAGE_KINDS.end() && admits(kind->usage);
}

UsageKinds LineageFilter::admitted(UsageKinds kinds) const {
  if (admits_all())
    return kinds;
  UsageKinds out;
  kinds.for_each([&](Usage u) {
    if (admits(u))
      out = out.united(u);
  });
  return out;
}

} // namespace vellumark::lineage
