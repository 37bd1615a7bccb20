// Redshift: PostgreSQL-style text with TOP, LISTAGG and DATEADD/DATEDIFF date parts.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {
namespace {
constexpr std::string_view RESERVED[] = {"QUALIFY"};
constexpr std::string_view ALIAS_STOPS[] = {"PIVOT", "UNPIVOT"};
constexpr DatePartArg DATE_PARTS[] = {
    {"DATEADD", 0}, {"DATEDIFF", 0}, {"DATE_PART", 0}, {"DATEPART", 0}};
} // namespace

const DialectSpec& redshift_dialect() {
  static const DialectSpec spec{
      .dialect = Dialect::Redshift,
      .name = "redshift",
      .backslash_escapes = true, // string literals read \' and \\ as escapes
      .dollar_strings = true,
      .escape_strings = true,
      .json_arrows = false,
      .supports_top = true,
      .supports_qualify = true,
      .bracket_arrays = false,
      .long_table_paths = true, // four-part names
      .partiql_at = true,
      .exclude_after_items = true,
      .hash_temp_tables = true,
      .reserved = RESERVED,
      .alias_stops = ALIAS_STOPS,
      .date_part_args = DATE_PARTS,
      // Unquoted names fold to lower case and, by default, quoted names too.
      .identifier_case = {CaseFold::Lower, true, false},
      .alias_refs = {.select_list = true},
  };
  return spec;
}

} // namespace vellumark::sql
