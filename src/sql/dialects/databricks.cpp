// Databricks: backtick identifiers, "..." strings, col:path access, LATERAL VIEW, lambdas.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
constexpr SpreadFunction SPREAD_FUNCTIONS[] = {{"inline", true}, {"inline_outer", true}};
constexpr std::string_view RESERVED[] = {"QUALIFY", "LATERAL", "ANTI", "SEMI", "WINDOW"};
constexpr std::string_view ALIAS_STOPS[] = {"TABLESAMPLE", "PIVOT", "UNPIVOT", "DISTRIBUTE", "SORT",
                                            "CLUSTER"};
constexpr DatePartArg DATE_PARTS[] = {
    {"DATEADD", 0}, {"DATEDIFF", 0}, {"TIMESTAMPADD", 0}, {"TIMESTAMPDIFF", 0}, {"DATE_PART", 0}};
} // namespace

const DialectSpec& databricks_dialect() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.dialect = Dialect::Databricks;
    s.name = "databricks";
    s.quote_open = s.quote_close = '`';
    s.double_quote_strings = true;
    s.hex_strings = true;
    s.brace_parameters = true;
    s.cluster_by = true;
    s.backslash_escapes = true;
    s.escapes_code_points = true;
    s.non_ascii_names = false;
    s.raw_bytes_prefixes = true;
    s.colon_paths = true;
    s.lambdas = true;
    s.supports_qualify = true;
    s.lateral_view = true;
    s.spread_functions = SPREAD_FUNCTIONS;
    s.numeric_suffixes = true;
    s.div_keyword = true;
    s.reserved = RESERVED;
    s.alias_stops = ALIAS_STOPS;
    s.date_part_args = DATE_PARTS;
    // Every name resolves without regard to case, quoted or not.
    s.identifier_case = {CaseFold::Lower, true, false};
    s.pivot_naming.single_drops_alias = true;
    // Lateral aliases in the select list; WHERE reads only the sources.
    s.alias_refs.select_list = true;
    s.alias_refs.where = false;
    s.values_column_prefix = "col";
    s.sample_before_alias = true;
    return s;
  }();
  return spec;
}

} // namespace vellumark::sql
