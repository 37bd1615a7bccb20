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
    s.jsonb_operators = true;
    s.variadic_args = true;
    s.xml_functions = true;
    s.rows_from = true;
    s.table_descendants = true;
    s.operator_calls = true;
    s.bracket_arrays = false;
    s.string_aliases = false;
    s.reserved = RESERVED;
    // Unquoted names fold to lower case; quoted names keep theirs.
    s.identifier_case = {CaseFold::Lower, false, false};
    // An output name stands only as a whole GROUP BY item; WHERE and HAVING read the sources.
    s.alias_refs = {.where = false, .group_by_bare_only = true, .having = false, .qualify = false};
    // Composite fields need parentheses ((t.col).field); a bare table name is its row.
    s.dot_field_access = false;
    s.table_value_refs = true;
    return s;
  }();
  return spec;
}

} // namespace vellumark::sql
