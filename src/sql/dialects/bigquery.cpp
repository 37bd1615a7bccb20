// BigQuery: backtick identifiers and table paths, "..." strings, # comments, raw/bytes and
// triple-quoted strings, date-part arguments written as bare words.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
constexpr std::string_view RESERVED[] = {"QUALIFY", "WINDOW", "UNNEST", "TABLESAMPLE", "FOR",
                                         "EXCEPT"};
constexpr std::string_view ALIAS_STOPS[] = {"PIVOT", "UNPIVOT", "REPLACE"};
constexpr DatePartArg DATE_PARTS[] = {
    {"DATE_TRUNC", 1},     {"DATETIME_TRUNC", 1}, {"TIMESTAMP_TRUNC", 1},
    {"TIME_TRUNC", 1},     {"DATE_DIFF", 2},      {"DATETIME_DIFF", 2},
    {"TIMESTAMP_DIFF", 2}, {"TIME_DIFF", 2},      {"LAST_DAY", 1}};
constexpr std::string_view PSEUDOCOLUMNS[] = {"_PARTITIONTIME", "_PARTITIONDATE",
                                              "_TABLE_SUFFIX",
                                              "_FILE_NAME"};
} // namespace

const DialectSpec& bigquery_dialect() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.dialect = Dialect::BigQuery;
    s.name = "bigquery";
    s.quote_open = s.quote_close = '`';
    s.identifier_backslash_escapes = true;
    s.double_quote_strings = true;
    s.backslash_escapes = true;
    s.escapes_code_points = true;
    s.non_ascii_names = false;
    s.hash_comments = true;
    s.triple_quoted = true;
    s.raw_bytes_prefixes = true;
    s.double_colon_cast = false;
    s.supports_qualify = true;
    s.hyphenated_tables = true;
    s.at_parameters = true;
    s.quoted_dotted_paths = true;
    s.long_table_paths = true;
    s.interval_expressions = true;
    s.table_arguments = true;
    s.reserved = RESERVED;
    s.alias_stops = ALIAS_STOPS;
    s.date_part_args = DATE_PARTS;
    s.pseudocolumns = PSEUDOCOLUMNS;
    // Column names and aliases resolve without regard to case; dataset and table names are
    // case-sensitive, so table paths keep their case.
    s.identifier_case = {CaseFold::Lower, true, true};
    s.pivot_naming.number_underscore = true;
    s.pivot_naming.alias_first = true;
    s.pivot_naming.unpivot_value_first = true;
    s.unnest_value_tables = true;
    // Aliases reach GROUP BY (where they override source columns), HAVING and QUALIFY; WHERE and
    // the select list see only the sources.
    s.alias_refs.where = false;
    s.alias_refs.group_by_alias_first = true;
    s.try_cast = "SAFE_CAST";
    s.table_value_refs = true;
    return s;
  }();
  return spec;
}

} // namespace vellumark::sql
