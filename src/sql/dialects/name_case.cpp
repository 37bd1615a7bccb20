#include "sql/dialects/name_case.hpp"

namespace vellumark::sql {

std::string fold_case(std::string_view name, CaseFold fold) {
  std::string out(name);
  // One loop per direction: a plain loop over the bytes, asked of nearly every name.
  if (fold == CaseFold::Lower) {
    for (char& c : out)
      c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  } else if (fold == CaseFold::Upper) {
    for (char& c : out)
      c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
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
