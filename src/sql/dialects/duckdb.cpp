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
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.dialect = Dialect::DuckDB;
    s.name = "duckdb";
    s.dollar_strings = true;
    s.escape_strings = true;
    s.json_arrows = true;
    s.lambdas = true;
    s.supports_qualify = true;
    s.bracket_struct = true;
    s.exclude_keyword = true;
    s.from_first = true;
    s.dollar_parameters = true;
    s.dollar_in_identifiers = true; // a$b
    s.slice_steps = true;
    s.at_versions = true;
    s.using_sample = true;
    s.limit_percent = true;
    s.recursive_using_key = true;
    s.pivot_statement = true;
    s.list_comprehensions = true;
    s.unpack_columns = true;
    s.columns_expressions = true;
    s.file_tables = true;
    s.reserved = RESERVED;
    s.alias_stops = ALIAS_STOPS;
    // Every name resolves without regard to case, quoted or not.
    s.identifier_case = {CaseFold::Lower, true, false};
    s.alias_refs.select_list = true;
    s.lateral_derived_tables = true; // a derived table that reads an earlier source is LATERAL
    s.values_column_prefix = "col";
    s.values_column_first = 0;
    s.table_value_refs = true;
    s.renames_duplicate_outputs = true;
    s.spread_functions = SPREAD_FUNCTIONS;
    return s;
  }();
  return spec;
}

} // namespace vellumark::sql
