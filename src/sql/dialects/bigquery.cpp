// BigQuery: backtick identifiers and table paths, "..." strings, # comments, raw/bytes and
// triple-quoted strings, date-part arguments written as bare words.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
constexpr std::string_view RESERVED[] = {"QUALIFY",     "WINDOW", "UNNEST",
                                         "TABLESAMPLE", "FOR",    "EXCEPT"};
constexpr std::string_view ALIAS_STOPS[] = {"PIVOT", "UNPIVOT", "REPLACE"};
constexpr DatePartArg DATE_PARTS[] = {
    {"DATE_TRUNC", 1},     {"DATETIME_TRUNC", 1}, {"TIMESTAMP_TRUNC", 1},
    {"TIME_TRUNC", 1},     {"DATE_DIFF", 2},      {"DATETIME_DIFF", 2},
    {"TIMESTAMP_DIFF", 2}, {"TIME_DIFF", 2},      {"LAST_DAY", 1}};
constexpr std::string_view PSEUDOCOLUMNS[] = {"_PARTITIONTIME", "_PARTITIONDATE", "_TABLE_SUFFIX",
                                              "_FILE_NAME"};
} // namespace

const DialectSpec& bigquery_dialect() {
  static const DialectSpec spec{
      .dialect = Dialect::BigQuery,
      .name = "bigquery",
      .quote_open = '`',
      .quote_close = '`',
      .identifier_backslash_escapes = true,
      .double_quote_strings = true,
      .backslash_escapes = true,
      .escapes_code_points = true,
      .hash_comments = true,
      .triple_quoted = true,
      .raw_bytes_prefixes = true,
      .non_ascii_names = false,
      .double_colon_cast = false,
      .supports_qualify = true,
      .hyphenated_tables = true,
      .at_parameters = true,
      .quoted_dotted_paths = true,
      .long_table_paths = true,
      .interval_expressions = true,
      .table_arguments = true,
      .try_cast = "SAFE_CAST",
      .reserved = RESERVED,
      .alias_stops = ALIAS_STOPS,
      .date_part_args = DATE_PARTS,
      .pseudocolumns = PSEUDOCOLUMNS,
      // Column names and aliases resolve without regard to case; dataset and table names are
      // case-sensitive, so table paths keep their case.
      .identifier_case = {CaseFold::Lower, true, true},
      .pivot_naming = {.number_underscore = true, .alias_first = true, .unpivot_value_first = true},
      // Aliases reach GROUP BY (where they override source columns), HAVING and QUALIFY; WHERE and
      // the select list see only the sources.
      .alias_refs = {.where = false, .group_by_alias_first = true},
      .table_value_refs = true,
      .unnest_value_tables = true,
  };
  return spec;
}

} // namespace vellumark::sql
