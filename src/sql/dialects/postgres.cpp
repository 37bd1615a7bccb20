// PostgreSQL: double-quoted identifiers, :: casts, dollar and E strings, JSON arrows.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
constexpr std::string_view RESERVED[] = {"WINDOW"};
} // namespace

const DialectSpec& postgres_dialect() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.dialect = Dialect::Postgres;
    s.name = "postgres";
    s.dollar_strings = true;
    s.escape_strings = true;
    s.nested_comments = true;
    s.json_arrows = true;
    s.bracket_arrays = false;
    s.string_aliases = false;
    s.reserved = RESERVED;
    // Unquoted names fold to lower case; quoted names keep theirs.
    s.identifier_case = {CaseFold::Lower, false, false};
    return s;
  }();
  return spec;
}

} // namespace vellumark::sql
