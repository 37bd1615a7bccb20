// Snowflake: upper-case folding, $ in identifiers, col:path access, $$ strings, IFF and FLATTEN.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
// is_reserved_word checks these on top of the common reserved set, so a name spelled like one of
// them cannot stand bare.
constexpr std::string_view RESERVED[] = {"QUALIFY", "WINDOW"};
// is_alias_stop_word checks these after the reserved words and the shared stop list. A bare one
// after an expression ends that expression instead of naming it, so an alias spelled like one must
// be quoted.
constexpr std::string_view ALIAS_STOPS[] = {
    "SAMPLE", "TABLESAMPLE", "PIVOT", "UNPIVOT", "MATCH_CONDITION", "EXCLUDE", "MATCH_RECOGNIZE"};
// Each entry pairs a function name with the index of the argument that holds the date part, which
// is the first argument for DATEADD.
constexpr DatePartArg DATE_PARTS[] = {{"DATEADD", 0},   {"DATEDIFF", 0},     {"TIMEADD", 0},
                                      {"TIMEDIFF", 0},  {"TIMESTAMPADD", 0}, {"TIMESTAMPDIFF", 0},
                                      {"DATE_PART", 0}, {"DATE_TRUNC", 0},   {"TIME_SLICE", 2},
                                      {"LAST_DAY", 1}};
// pseudocolumns(Dialect::Snowflake) returns these names. is_pseudocolumn matches them without
// regard to case, so metadata$filename counts too, and star expansion leaves them out.
constexpr std::string_view PSEUDOCOLUMNS[] = {"METADATA$FILENAME", "METADATA$FILE_ROW_NUMBER",
                                              "METADATA$ACTION", "METADATA$ISUPDATE",
                                              "METADATA$ROW_ID"};
} // namespace

const DialectSpec& snowflake_dialect() {
  // As a function-local static, the spec is built once on the first call, with thread-safe
  // initialisation, and every caller shares it. Fields not named here keep DialectSpec's defaults.
  static const DialectSpec spec{
      .dialect = Dialect::Snowflake,
      .name = "snowflake",
      .backslash_escapes = true,
      .escapes_code_points = true,
      .slash_comments = true,
      .dollar_strings = true,
      .nested_comments = false,
      .dollar_in_identifiers = true,
      .non_ascii_names = false,
      .colon_paths = true,
      .lambdas = true,
      .supports_top = true,
      .supports_qualify = true,
      .bracket_struct = true, // {'a': 1} object constants
      .exclude_keyword = true,
      .star_ilike = true,
      .at_before_versions = true,
      .sample_keyword = true,
      .connect_by = true,
      .stage_references = true,
      .match_recognize = true,
      .qualified_using = true,
      .identifier_calls = true,
      .object_wildcards = true,
      .hex_strings = true,
      .cte_without_as = true,
      .sample_before_alias = true,
      .reserved = RESERVED,
      .alias_stops = ALIAS_STOPS,
      .date_part_args = DATE_PARTS,
      .pseudocolumns = PSEUDOCOLUMNS,
      // Unquoted names fold to upper case; quoted names keep theirs.
      .identifier_case = {CaseFold::Upper, false, false},
      .pivot_naming = {.quote_strings = true},
      .alias_refs = {.select_list = true},
      // Semi-structured fields are read with a colon (col:a.b), never with a dot.
      .dot_field_access = false,
      .positional_columns = true,
  };
  return spec;
}

} // namespace vellumark::sql
