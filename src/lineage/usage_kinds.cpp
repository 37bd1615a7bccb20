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

bool LineageFilter::admits(Usage usage) const {
  if (words_.empty())
    return true;
  const std::string_view word = kind_of(usage).filter_word;
  return std::find(words_.begin(), words_.end(), word) != words_.end();
}

} // namespace vellumark::lineage
