/*
 * Looks up a dialect's record by scanning the six records in order. A dialect that matches none
 * falls back to the Postgres record.
 */
#include "warehouse/warehouse_record.hpp"

#include <array>

namespace vellumark::warehouse {

const WarehouseRecord& warehouse_record(foundation::DBTDialect dialect) {
  static const std::array<const WarehouseRecord*, 6> ALL = {
      &records::BIGQUERY, &records::SNOWFLAKE, &records::DATABRICKS,
      &records::REDSHIFT, &records::POSTGRES,  &records::DUCKDB};
  for (const WarehouseRecord* record : ALL) {
    if (record->dialect == dialect)
      return *record;
  }
  return records::POSTGRES;
}

} // namespace vellumark::warehouse
