#include "lineage/usage_kinds.hpp"

#include <algorithm>

namespace vellumark::lineage {

namespace {

const UsageKind& kind_of(Usage usage) {
  return *std::find_if(USAGE_KINDS.begin(), USAGE_KINDS.end(),
                       [&](const UsageKind& k) { return k.usage == usage; });
}

} // namespace

std::string_view usage_text(Usage usage) {
  return kind_of(usage).text;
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
  return kind != USAGE_KINDS.end() && admits(kind->usage);
}

} // namespace vellumark::lineage
