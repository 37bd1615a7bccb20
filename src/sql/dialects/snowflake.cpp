// Snowflake: upper-case folding, $ in identifiers, col:path access, $$ strings, IFF and FLATTEN.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
constexpr std::string_view RESERVED[] = {"QUALIFY", "WINDOW"};
constexpr std::string_view ALIAS_STOPS[] = {"SAMPLE", "TABLESAMPLE", "PIVOT", "UNPIVOT",
                                            "MATCH_CONDITION", "EXCLUDE", "MATCH_RECOGNIZE"};
constexpr DatePartArg DATE_PARTS[] = {{"DATEADD", 0},   {"DATEDIFF", 0},     {"TIMEADD", 0},
                                      {"TIMEDIFF", 0},  {"TIMESTAMPADD", 0}, {"TIMESTAMPDIFF", 0},
                                      {"DATE_PART", 0}, {"DATE_TRUNC", 0},   {"TIME_SLICE", 2},
                                      {"LAST_DAY", 1}};
constexpr std::string_view PSEUDOCOLUMNS[] = {"METADATA$FILENAME",
                                              "METADATA$FILE_ROW_NUMBER",
                                              "METADATA$ACTION",
                                              "METADATA$ISUPDATE",
                                              "METADATA$ROW_ID"};
} // namespace

const DialectSpec& snowflake_dialect() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.dialect = Dialect::Snowflake;
    s.name = "snowflake";
    s.backslash_escapes = true;
    s.escapes_code_points = true;
    s.non_ascii_names = false;
    s.dollar_strings = true;
    s.slash_comments = true;
    s.dollar_in_identifiers = true;
    s.positional_columns = true;
    s.colon_paths = true;
    s.lambdas = true;
    s.connect_by = true;
    s.stage_references = true;
    s.match_recognize = true;
    s.bracket_struct = true; // {'a': 1} object constants
    s.supports_top = true;
    s.supports_qualify = true;
    s.exclude_keyword = true;
    s.nested_comments = false;
    s.star_ilike = true;
    s.at_before_versions = true;
    s.sample_keyword = true;
    s.cte_without_as = true;
    s.hex_strings = true;
    s.object_wildcards = true;
    s.identifier_calls = true;
    s.qualified_using = true;
    s.reserved = RESERVED;
    s.alias_stops = ALIAS_STOPS;
    s.date_part_args = DATE_PARTS;
    s.pseudocolumns = PSEUDOCOLUMNS;
    // Unquoted names fold to upper case; quoted names keep theirs.
    s.identifier_case = {CaseFold::Upper, false, false};
    s.pivot_naming.quote_strings = true;
    s.alias_refs.select_list = true;
    s.sample_before_alias = true;
    // Semi-structured fields are read with a colon (col:a.b), never with a dot.
    s.dot_field_access = false;
    return s;
  }();
  return spec;
}

} // namespace vellumark::sql
