// DuckDB: PostgreSQL-like text plus list/struct literals, lambdas, EXCLUDE, QUALIFY, ASOF and
// POSITIONAL joins.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
constexpr SpreadFunction SPREAD_FUNCTIONS[] = {{"unnest", false}};
constexpr std::string_view RESERVED[] = {"QUALIFY", "WINDOW", "ASOF", "POSITIONAL", "ANTI", "SEMI"};
constexpr std::string_view ALIAS_STOPS[] = {"PIVOT", "UNPIVOT", "EXCLUDE"};
} // namespace

const DialectSpec& duckdb_dialect() {
  static const DialectSpec spec{
      .dialect = Dialect::DuckDB,
      .name = "duckdb",
      .dollar_strings = true,
      .escape_strings = true,
      .dollar_in_identifiers = true, // a$b
      .json_arrows = true,
      .lambdas = true,
      .supports_qualify = true,
      .bracket_struct = true,
      .exclude_keyword = true,
      .from_first = true,
      .file_tables = true,
      .dollar_parameters = true,
      .at_versions = true,
      .using_sample = true,
      .limit_percent = true,
      .recursive_using_key = true,
      .pivot_statement = true,
      .list_comprehensions = true,
      .unpack_columns = true,
      .columns_expressions = true,
      .slice_steps = true,
      .reserved = RESERVED,
      .alias_stops = ALIAS_STOPS,
      // Every name resolves without regard to case, quoted or not.
      .identifier_case = {CaseFold::Lower, true, false},
      .alias_refs = {.select_list = true},
      .table_value_refs = true,
      .lateral_derived_tables = true, // a derived table that reads an earlier source is LATERAL
      .renames_duplicate_outputs = true,
      .spread_functions = SPREAD_FUNCTIONS,
      .values_column_prefix = "col",
      .values_column_first = 0,
  };
  return spec;
}

} // namespace vellumark::sql
