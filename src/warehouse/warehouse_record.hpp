// One record per warehouse: every per-warehouse fact of the warehouse operations (validation,
// preview, describe, the schema clone) lives here, so they read fields instead of testing the
// dialect.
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

  // Identifiers of the macros we write: the quote character, and whether plain names are
  // quoted too (false: they stay bare, keeping the warehouse's case folding).
  char identifier_quote = '"';
  bool quote_plain_names = true;
  // String literals treat a backslash as an escape.
  bool backslash_escapes = false;

  // Schema clone. How a table is copied: <clone> and <original> stand for the two quoted
  // names; empty: the schema is cloned whole.
  std::string_view table_copy =
      "DROP TABLE IF EXISTS <clone> CASCADE;\nCREATE TABLE <clone> AS SELECT * FROM <original>;";
  std::string_view drop_suffix = " CASCADE;";
  // The clone guard asks the catalog; false: the adapter's own API answers (no SQL of ours).
  bool catalog_queries = true;
  // The clone schema is named with the target's database: unqualified, it would land in the
  // connection's default project, which may not be the one the guard checked.
  bool schema_in_database = false;

  // The target: a database named by its file's stem when the profile names none, and the
  // schema used when the profile names none (empty: the profile's "dataset").
  bool database_from_file = false;
  std::string_view default_schema = "";
  // One process at a time may open the database: tasks run in the calling process.
  bool single_process = false;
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
