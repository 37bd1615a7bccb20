/*
 * Checks that dialect and version members convert to and from their exact strings and that parsing
 * refuses anything else with a VellumarkError. It also checks that members compare equal to,
 * stream as and look up by those strings, and that the member lists keep a fixed order.
 */
#include "foundation/dialect.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "foundation/error.hpp"

namespace vf = vellumark::foundation;
using vf::DBTDialect;
using vf::DBTVersion;

TEST(Dialect, ParsesExactValuesOnly) {
  // Round trip: every listed member must parse back from its own string.
  for (const auto d : vf::ALL_DBT_DIALECTS)
    EXPECT_EQ(vf::parse_dbt_dialect(vf::to_string(d)), d);
  for (const auto v : vf::ALL_DBT_VERSIONS)
    EXPECT_EQ(vf::parse_dbt_version(vf::to_string(v)), v);
  EXPECT_EQ(vf::parse_dbt_dialect("bigquery"), DBTDialect::BIGQUERY);
  EXPECT_EQ(vf::parse_dbt_version("1.7"), DBTVersion::v1_7);
  // Case changes, a leading space, the empty string and unknown names all throw, and the streamed
  // text names the input that failed.
  for (const char* bad : {"BigQuery", "", " duckdb", "mysql"}) {
    EXPECT_THROW(vf::parse_dbt_dialect(bad), vf::VellumarkError) << bad;
  }
  // Versions outside the listed range, a two-digit minor and the member's identifier spelling are
  // all refused.
  for (const char* bad : {"1.8", "1.2", "1.10", "v1_7"}) {
    EXPECT_THROW(vf::parse_dbt_version(bad), vf::VellumarkError) << bad;
  }
  // The message quotes the input as given, so a near miss in case is reported verbatim.
  try {
    vf::parse_dbt_dialect("Snowflake");
    FAIL();
  } catch (const vf::VellumarkError& e) {
    EXPECT_STREQ(e.what(), "'Snowflake' is not a valid DBTDialect");
  }
}

TEST(Dialect, MembersReadAsTheirValues) {
  EXPECT_TRUE(DBTDialect::DUCKDB == "duckdb");
  EXPECT_TRUE("duckdb" == DBTDialect::DUCKDB);
  EXPECT_FALSE(DBTDialect::DUCKDB == "DuckDB");
  const std::map<std::string, int, std::less<>> table = {{"snowflake", 3}};
  EXPECT_EQ(table.find(vf::to_string(DBTDialect::SNOWFLAKE))->second, 3);
  std::ostringstream out;
  out << DBTDialect::REDSHIFT << " " << DBTVersion::v1_6;
  EXPECT_EQ(out.str(), "redshift 1.6");
  // The first and last entries pin the list order, which loops over these lists rely on.
  EXPECT_EQ(vf::ALL_DBT_DIALECTS.front(), DBTDialect::BIGQUERY);
  EXPECT_EQ(vf::ALL_DBT_DIALECTS.back(), DBTDialect::DUCKDB);
  EXPECT_EQ(vf::ALL_DBT_VERSIONS.front(), DBTVersion::v1_3);
  EXPECT_EQ(vf::ALL_DBT_VERSIONS.back(), DBTVersion::v1_7);
}
