// How a dialect folds the case of names: the rule that quoting, scopes and qualification share.
#pragma once
#include <string>
#include <string_view>

#include "foundation/ascii.hpp"
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

// ASCII letters of `name` folded to one case; other bytes kept.
std::string fold_case(std::string_view name, CaseFold fold);

// Two names that differ in the case of ASCII letters only, as catalog and written names may.
inline bool same_name_any_case(std::string_view a, std::string_view b) {
  return foundation::equals_ascii_case_blind(a, b);
}

// The name as the dialect resolves it; `is_table` marks parts of a table path.
std::string normalize_name(std::string_view name, bool quoted, Dialect dialect,
                           bool is_table = false);

} // namespace vellumark::sql
