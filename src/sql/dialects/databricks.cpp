// Databricks: backtick identifiers, "..." strings, col:path access, LATERAL VIEW, lambdas.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
constexpr SpreadFunction SPREAD_FUNCTIONS[] = {{"inline", true}, {"inline_outer", true}};
constexpr std::string_view RESERVED[] = {"QUALIFY", "LATERAL", "ANTI", "SEMI", "WINDOW"};
constexpr std::string_view ALIAS_STOPS[] = {"TABLESAMPLE", "PIVOT", "UNPIVOT",
                                            "DISTRIBUTE",  "SORT",  "CLUSTER"};
constexpr DatePartArg DATE_PARTS[] = {
    {"DATEADD", 0}, {"DATEDIFF", 0}, {"TIMESTAMPADD", 0}, {"TIMESTAMPDIFF", 0}, {"DATE_PART", 0}};
} // namespace

const DialectSpec& databricks_dialect() {
  static const DialectSpec spec{
      .dialect = Dialect::Databricks,
      .name = "databricks",
      .quote_open = '`',
      .quote_close = '`',
      .double_quote_strings = true,
      .backslash_escapes = true,
      .escapes_code_points = true,
      .raw_bytes_prefixes = true,
      .non_ascii_names = false,
      .colon_paths = true,
      .lambdas = true,
      .supports_qualify = true,
      .lateral_view = true,
      .div_keyword = true,
      .numeric_suffixes = true,
      .cluster_by = true,
      .brace_parameters = true,
      .hex_strings = true,
      .sample_before_alias = true,
      .reserved = RESERVED,
      .alias_stops = ALIAS_STOPS,
      .date_part_args = DATE_PARTS,
      // Every name resolves without regard to case, quoted or not.
      .identifier_case = {CaseFold::Lower, true, false},
      .pivot_naming = {.single_drops_alias = true},
      // Lateral aliases in the select list; WHERE reads only the sources.
      .alias_refs = {.select_list = true, .where = false},
      .spread_functions = SPREAD_FUNCTIONS,
      .values_column_prefix = "col",
  };
  return spec;
}

} // namespace vellumark::sql
