/*
 * Maps Dialect values to their specs and names: dialect_spec dispatches to each dialect's
 * definition function, and both name lookup and name printing read the spec's name field.
 */
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

// Neutral, and any value outside the listed cases, gets the neutral spec.
const DialectSpec& dialect_spec(Dialect d) {
  switch (d) {
  case Dialect::BigQuery:
    return bigquery_dialect();
  case Dialect::Snowflake:
    return snowflake_dialect();
  case Dialect::Databricks:
    return databricks_dialect();
  case Dialect::Redshift:
    return redshift_dialect();
  case Dialect::Postgres:
    return postgres_dialect();
  case Dialect::DuckDB:
    return duckdb_dialect();
  case Dialect::Neutral:
    break;
  }
  return neutral_dialect();
}

std::optional<Dialect> dialect_from_name(std::string_view name) {
  static constexpr Dialect ALL[] = {Dialect::Neutral,    Dialect::BigQuery, Dialect::Snowflake,
                                    Dialect::Databricks, Dialect::Redshift, Dialect::Postgres,
                                    Dialect::DuckDB};
  // Other names are compared exactly, so "BigQuery" is absent.
  if (name.empty())
    return Dialect::Neutral;
  for (Dialect d : ALL)
    if (dialect_spec(d).name == name)
      return d;
  return std::nullopt;
}

std::string_view dialect_name(Dialect d) {
  return dialect_spec(d).name;
}

} // namespace vellumark::sql
