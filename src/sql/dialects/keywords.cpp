// Reserved words, shared by the parser (what cannot be a bare name) and the generator (what must
// be quoted to read back as a name).
#include "sql/dialects/keywords.hpp"

#include <algorithm>
#include <unordered_set>

namespace vellumark::sql {
namespace {

// Words that are never bare identifiers in any dialect we read.
const std::unordered_set<std::string_view>& common_reserved() {
  static const std::unordered_set<std::string_view> words = {
      "SELECT",    "FROM",    "WHERE",  "GROUP",    "HAVING", "ORDER",   "UNION",    "EXCEPT",
      "INTERSECT", "MINUS",   "JOIN",   "ON",       "USING",  "AS",      "WITH",     "CASE",
      "WHEN",      "THEN",    "ELSE",   "END",      "AND",    "OR",      "NOT",      "IN",
      "IS",        "BETWEEN", "LIKE",   "ILIKE",    "NULL",   "TRUE",    "FALSE",    "INNER",
      "LEFT",      "RIGHT",   "FULL",   "OUTER",    "CROSS",  "NATURAL", "DISTINCT", "ALL",
      "LIMIT",     "EXISTS",  "OVER",   "INTERVAL", "CAST",   "ANY",     "SOME",     "BY",
      "FETCH",     "OFFSET",  "WINDOW", "RLIKE",    "SIMILAR"};
  return words;
}

// Words that end an expression where an implicit alias could stand.
const std::unordered_set<std::string_view>& alias_stops() {
  static const std::unordered_set<std::string_view> words = {
      "QUALIFY",    "PIVOT",     "UNPIVOT", "TABLESAMPLE", "LATERAL",
      "FOR",        "NULLS",     "ASC",     "DESC",        "FILTER",
      "WITHIN",     "RETURNING", "INTO",    "ESCAPE",      "COLLATE",
      "ROWS",       "RANGE",     "SEMI",    "ANTI",        "ASOF",
      "POSITIONAL", "START",     "CONNECT", "SAMPLE",      "MATCH_CONDITION",
      "AT",         "IGNORE",    "RESPECT", "QUALIFY",     "EXCLUDE",
      "REPLACE",    "RENAME",    "REGEXP",  "GLOB"};
  return words;
}

} // namespace

bool is_reserved_word(std::string_view upper_word, const DialectSpec& d) {
  if (common_reserved().count(upper_word))
    return true;
  return std::find(d.reserved.begin(), d.reserved.end(), upper_word) != d.reserved.end();
}

bool is_alias_stop_word(std::string_view upper_word, const DialectSpec& d) {
  if (is_reserved_word(upper_word, d) || alias_stops().count(upper_word))
    return true;
  return std::find(d.alias_stops.begin(), d.alias_stops.end(), upper_word) != d.alias_stops.end();
}

} // namespace vellumark::sql
