// One record per warehouse: every per-warehouse fact of validation and preview lives here, so
// the operations read fields instead of testing the dialect.
#pragma once
#include <string_view>

#include "foundation/dialect.hpp"

namespace vellumark::warehouse {

// What the saved result of the EXPLAIN tells beyond "the warehouse accepted the SQL".
enum class PlanReading {
  Nothing,          // only whether a result was saved
  BytesAssigned,    // JSON rows; the first row's "content" is a JSON plan with GlobalStats
  PlanningErrorRows // rows; a first value equal to the planning-error marker fails the model
};

struct WarehouseRecord {
  foundation::DBTDialect dialect;
  // Validation asks the warehouse for a dry run instead of running an EXPLAIN macro.
  bool dry_run = false;
  std::string_view explain_opening = "EXPLAIN (\n";
  PlanReading plan = PlanReading::Nothing;
  // Checks run inside a read-only transaction ("begin read only").
  bool read_only_transaction = false;
  // dbt's error line starts with a code and ": " that the message leaves out.
  bool message_after_code = false;

  // describe: the table's metadata through the warehouse's client instead of a column query.
  bool describe_from_metadata = false;
  // The column query: these words, then the relation name; empty: information_schema asked by
  // the node's schema and table.
  std::string_view describe_opening = "DESCRIBE TABLE ";
  // The keys of a saved row that hold a column's name and type.
  std::string_view column_name_key = "column_name";
  std::string_view column_type_key = "column_type";
};

const WarehouseRecord& warehouse_record(foundation::DBTDialect dialect);

// The marker of a Databricks planning error, in the first value of the first row.
inline constexpr std::string_view PLANNING_ERROR_MARKER = "Error occurred during query planning: ";

namespace records {
extern const WarehouseRecord BIGQUERY;
extern const WarehouseRecord SNOWFLAKE;
extern const WarehouseRecord DATABRICKS;
extern const WarehouseRecord REDSHIFT;
extern const WarehouseRecord POSTGRES;
extern const WarehouseRecord DUCKDB;
} // namespace records

} // namespace vellumark::warehouse
