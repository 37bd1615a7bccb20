// The two closed vocabularies of the system: the warehouse dialect of a project and the dbt
// minor version. Each member's text value is what the command line accepts and JSON shows.
#pragma once
#include <array>
#include <ostream>
#include <string>
#include <string_view>

namespace vellumark::foundation {

enum class DBTDialect { BIGQUERY, SNOWFLAKE, DATABRICKS, REDSHIFT, POSTGRES, DUCKDB };

enum class DBTVersion { v1_3, v1_4, v1_5, v1_6, v1_7 };

// Members in declaration order, for the per-dialect and per-version tables.
inline constexpr std::array<DBTDialect, 6> ALL_DBT_DIALECTS = {
    DBTDialect::BIGQUERY, DBTDialect::SNOWFLAKE, DBTDialect::DATABRICKS,
    DBTDialect::REDSHIFT, DBTDialect::POSTGRES,  DBTDialect::DUCKDB};
inline constexpr std::array<DBTVersion, 5> ALL_DBT_VERSIONS = {
    DBTVersion::v1_3, DBTVersion::v1_4, DBTVersion::v1_5, DBTVersion::v1_6, DBTVersion::v1_7};

std::string_view to_string(DBTDialect dialect);
std::string_view to_string(DBTVersion version);

// Exact match on the value text (case and all); anything else throws VellumarkError naming the
// text and the enumeration.
DBTDialect parse_dbt_dialect(std::string_view text);
DBTVersion parse_dbt_version(std::string_view text);

// A member compares equal to the plain text of its value, either way round.
inline bool operator==(DBTDialect dialect, std::string_view text) {
  return to_string(dialect) == text;
}
inline bool operator==(DBTVersion version, std::string_view text) {
  return to_string(version) == text;
}

inline std::ostream& operator<<(std::ostream& out, DBTDialect dialect) {
  return out << to_string(dialect);
}
inline std::ostream& operator<<(std::ostream& out, DBTVersion version) {
  return out << to_string(version);
}

} // namespace vellumark::foundation
