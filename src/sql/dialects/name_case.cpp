/*
 * normalize_name reads the dialect's identifier_case rule and either keeps a name as written or
 * hands it to fold_case.
 */
#include "sql/dialects/name_case.hpp"

#include "foundation/ascii.hpp"

namespace vellumark::sql {

std::string fold_case(std::string_view name, CaseFold fold) {
  if (fold == CaseFold::Lower)
    return foundation::to_ascii_lower(name);
  if (fold == CaseFold::Upper)
    return foundation::to_ascii_upper(name);
  return std::string(name);
}

std::string normalize_name(std::string_view name, bool quoted, Dialect dialect, bool is_table) {
  const IdentifierCase& rule = dialect_spec(dialect).identifier_case;
  // This check comes before the quoting check, so when tables keep their case even an unquoted
  // table part stays as written.
  if (is_table && rule.tables_keep_case)
    return std::string(name);
  if (quoted && !rule.quoted_folded)
    return std::string(name);
  return fold_case(name, rule.unquoted);
}

} // namespace vellumark::sql
