/*
 * Maps the suffix letters of typed number literals to type names and back, by a linear scan of one
 * six-row table.
 */
#include "sql/syntax/numeric_suffix.hpp"

#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {
namespace {
struct Suffix {
  std::string_view letters;
  std::string_view type;
};
constexpr Suffix SUFFIXES[] = {{"L", "BIGINT"}, {"S", "SMALLINT"}, {"Y", "TINYINT"},
                               {"D", "DOUBLE"}, {"F", "FLOAT"},    {"BD", "DECIMAL"}};
} // namespace

std::string_view suffix_type(std::string_view suffix) {
  for (const Suffix& s : SUFFIXES)
    if (ieq(suffix, s.letters))
      return s.type;
  return {};
}

std::string_view type_suffix(std::string_view type) {
  for (const Suffix& s : SUFFIXES)
    if (s.type == type)
      return s.letters;
  return {};
}

} // namespace vellumark::sql
