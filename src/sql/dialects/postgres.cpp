// PostgreSQL: double-quoted identifiers, :: casts, dollar and E strings, JSON arrows.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
constexpr std::string_view RESERVED[] = {"WINDOW"};
} // namespace

const DialectSpec& postgres_dialect() {
  static const DialectSpec spec{
      .dialect = Dialect::Postgres,
      .name = "postgres",
      .dollar_strings = true,
      .escape_strings = true,
      .nested_comments = true,
      .json_arrows = true,
      .bracket_arrays = false,
      .string_aliases = false,
      .jsonb_operators = true,
      .variadic_args = true,
      .xml_functions = true,
      .rows_from = true,
      .table_descendants = true,
      .operator_calls = true,
      .reserved = RESERVED,
      // Unquoted names fold to lower case; quoted names keep theirs.
      .identifier_case = {CaseFold::Lower, false, false},
      // An output name stands only as a whole GROUP BY item; WHERE and HAVING read the sources.
      .alias_refs = {.where = false, .group_by_bare_only = true, .having = false, .qualify = false},
      // Composite fields need parentheses ((t.col).field); a bare table name is its row.
      .dot_field_access = false,
      .table_value_refs = true,
  };
  return spec;
}

} // namespace vellumark::sql
