#include "sql/dialects/name_case.hpp"

namespace vellumark::sql {

std::string fold_case(std::string_view name, CaseFold fold) {
  std::string out(name);
  for (char& c : out) {
    if (fold == CaseFold::Lower && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    if (fold == CaseFold::Upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  }
  return out;
}

std::string normalize_name(std::string_view name, bool quoted, Dialect dialect, bool is_table) {
  const IdentifierCase& rule = dialect_spec(dialect).identifier_case;
  if (is_table && rule.tables_keep_case)
    return std::string(name);
  if (quoted && !rule.quoted_folded)
    return std::string(name);
  return fold_case(name, rule.unquoted);
}

} // namespace vellumark::sql
