/*
 * Maps each enum member to its text by position. The value arrays are sized from ALL_DBT_DIALECTS
 * and ALL_DBT_VERSIONS and listed in enum order, so a member's underlying value indexes its text.
 * Parsing scans the same arrays and returns the member at the matching position.
 */
#include "foundation/dialect.hpp"

#include "foundation/error.hpp"

namespace vellumark::foundation {

namespace {

// The order must match the enum declaration, and the size ties the count to it.
constexpr std::array<std::string_view, ALL_DBT_DIALECTS.size()> DIALECT_VALUES = {
    "bigquery", "snowflake", "databricks", "redshift", "postgres", "duckdb"};
constexpr std::array<std::string_view, ALL_DBT_VERSIONS.size()> VERSION_VALUES = {
    "1.3", "1.4", "1.5", "1.6", "1.7"};

} // namespace

std::string_view to_string(DBTDialect dialect) {
  // at() throws std::out_of_range for a value cast from outside the enumeration.
  return DIALECT_VALUES.at(static_cast<std::size_t>(dialect));
}

std::string_view to_string(DBTVersion version) {
  return VERSION_VALUES.at(static_cast<std::size_t>(version));
}

DBTDialect parse_dbt_dialect(std::string_view text) {
  for (std::size_t i = 0; i < DIALECT_VALUES.size(); ++i) {
    if (DIALECT_VALUES[i] == text)
      return ALL_DBT_DIALECTS[i];
  }
  // The match is case-sensitive, so "BigQuery" fails with "'BigQuery' is not a valid DBTDialect".
  throw VellumarkError("'" + std::string(text) + "' is not a valid DBTDialect");
}

DBTVersion parse_dbt_version(std::string_view text) {
  for (std::size_t i = 0; i < VERSION_VALUES.size(); ++i) {
    if (VERSION_VALUES[i] == text)
      return ALL_DBT_VERSIONS[i];
  }
  throw VellumarkError("'" + std::string(text) + "' is not a valid DBTVersion");
}

} // namespace vellumark::foundation
