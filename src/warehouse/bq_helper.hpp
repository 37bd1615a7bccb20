// BigQuery asked directly through the client that dbt's BigQuery connection holds: dry runs
// for validation, table metadata for description. Warehouse failures come back as text, never
// raised.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json_value.hpp"
#include "project/project.hpp"

namespace vellumark::warehouse {

struct DryRunResult {
  std::optional<std::string> message; // null on success
  std::optional<std::int64_t> bytes_processed;
  std::optional<double> cost;
};

inline constexpr const char* NO_COMPILED_SQL_FOUND = "No compiled sql found.";

// 5 per 10^12 bytes: the whole number times 5, then times 1e-12.
double bytes_cost(std::int64_t bytes);

// The part before the first blank line, after the last "prettyPrint=false: " in it.
std::string bq_error_parse(const std::string& error_text);

DryRunResult bq_dry_run(project::DBTProject& proj, const std::optional<std::string>& query);

struct TableSchemaResult {
  std::string message;                     // "" on success
  std::optional<foundation::Json> columns; // [{"name", "type"}] of the top-level fields
};

// The table named by `relation_name` (backticks removed), one level of its schema.
TableSchemaResult bq_describe(project::DBTProject& proj, const std::string& relation_name);

} // namespace vellumark::warehouse
