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
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.dialect = Dialect::Redshift;
    s.name = "redshift";
    s.dollar_strings = true;
    s.escape_strings = true;
    s.backslash_escapes = true; // string literals read \' and \\ as escapes
    s.json_arrows = false;
    s.supports_top = true;
    s.partiql_at = true;
    s.supports_qualify = true;
    s.bracket_arrays = false;
    s.hash_temp_tables = true;
    s.exclude_after_items = true;
    s.long_table_paths = true; // four-part names
    s.reserved = RESERVED;
    s.alias_stops = ALIAS_STOPS;
    s.date_part_args = DATE_PARTS;
    // Unquoted names fold to lower case and, by default, quoted names too.
    s.identifier_case = {CaseFold::Lower, true, false};
    s.alias_refs.select_list = true;
    return s;
  }();
  return spec;
}

} // namespace vellumark::sql
