/*
 * Maps each of six warehouse enumerators to the SQL toolkit's matching dialect.
 */
#include "project/sql_dialect.hpp"

namespace vellumark::project {

sql::Dialect to_sql_dialect(foundation::DBTDialect dialect) {
  using foundation::DBTDialect;
  switch (dialect) {
  case DBTDialect::BIGQUERY:
    return sql::Dialect::BigQuery;
  case DBTDialect::SNOWFLAKE:
    return sql::Dialect::Snowflake;
  case DBTDialect::DATABRICKS:
    return sql::Dialect::Databricks;
  case DBTDialect::REDSHIFT:
    return sql::Dialect::Redshift;
  case DBTDialect::POSTGRES:
    return sql::Dialect::Postgres;
  case DBTDialect::DUCKDB:
    return sql::Dialect::DuckDB;
  }
  // Only a value outside the listed enumerators reaches here, and it gets the neutral dialect.
  return sql::Dialect::Neutral;
}

} // namespace vellumark::project
