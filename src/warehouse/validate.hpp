// Validation of one model: does the warehouse accept its compiled SQL, and what would running
// it process and cost (BigQuery dry run, EXPLAIN through a dbt macro elsewhere).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error_record.hpp"
#include "foundation/json_value.hpp"
#include "project/project.hpp"
#include "warehouse/bq_helper.hpp"
#include "warehouse/macro_runner.hpp"

namespace vellumark::warehouse {

struct ValidationOutput {
  std::optional<std::vector<foundation::VellumarkCliError>> errors;
  std::optional<std::int64_t> bytes_processed;
  std::optional<double> cost;

  // {"errors": [...], "bytes_processed": ..., "cost": ...}; no errors gives [].
  foundation::Json to_dict() const;
};

// What the warehouse answered for one model.
struct WarehouseCheck {
  std::optional<DryRunResult> dry_run; // BigQuery
  MacroRunResult macro;                // every other warehouse
  std::optional<std::string> model_sql;
  // Set when nothing was sent: the model had no SQL to send.
  std::optional<foundation::VellumarkCliError> unsent;
};

// "EXPLAIN (\n" (or the warehouse's own opening), the indented SQL, "\n)\n".
std::string explain_statement(foundation::DBTDialect dialect, const std::string& sql);

WarehouseCheck validate_dialect(project::DBTProject& proj, const std::string& node_id,
                                const std::optional<std::string>& compiled_sql = std::nullopt);
ValidationOutput process_validation_dialect(const project::DBTProject& proj,
                                            const std::string& node_id,
                                            const WarehouseCheck& output);
ValidationOutput
get_validation_dialect(project::DBTProject& proj, const std::string& node_id,
                       const std::optional<std::string>& compiled_sql = std::nullopt);
// The warehouse check, then, when the warehouse found nothing, the SQL analysis of the model
// (its compiled SQL from the project model; the project's manifest and catalog are loaded).
ValidationOutput get_validation(project::DBTProject& proj, const std::string& node_id,
                                const std::optional<std::string>& compiled_sql = std::nullopt);

} // namespace vellumark::warehouse
