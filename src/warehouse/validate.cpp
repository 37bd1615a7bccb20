/*
 * Sends one model's SQL to the warehouse and turns the answer into errors, bytes and cost.
 * validate_dialect either asks for a dry run or wraps the SQL in an EXPLAIN and runs it through a
 * read-only dbt macro, depending on the dialect's WarehouseRecord. process_validation_dialect
 * reads what came back (dbt's output, or a saved plan read as the record's PlanReading says) and
 * makes at most one error from it. get_validation_dialect chains the two steps. get_validation
 * adds the lineage SQL analysis only when the warehouse found nothing.
 */
#include "warehouse/validate.hpp"

#include "lineage/polyparse.hpp"

#include <variant>

#include "foundation/dbt_errors.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/strings.hpp"
#include "warehouse/error_lines.hpp"
#include "warehouse/model_sql.hpp"
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse {

using foundation::Json;
using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

namespace {

// A disengaged optional becomes JSON null, so to_dict always writes every key.
Json optional_json(const auto& value) {
  return value ? Json(*value) : Json();
}

// Bytes, cost and message that a saved plan gives.
struct PlanFindings {
  std::optional<std::string> message;
  std::optional<std::int64_t> bytes;
  std::optional<double> cost;
};

// The saved text is parsed twice for BytesAssigned: once as the array of rows, then the first
// row's "content" string as the plan itself. A missing key throws through at.
PlanFindings read_plan(const WarehouseRecord& record, const std::string& saved) {
  switch (record.plan) {
  case PlanReading::BytesAssigned: {
    Json rows = foundation::parse_json(saved);
    Json plan = foundation::parse_json(rows.at(0).at("content").as_string());
    std::int64_t bytes = plan.at("GlobalStats").at("bytesAssigned").as_int();
    return {std::nullopt, bytes, bytes_cost(bytes)};
  }
  case PlanReading::PlanningErrorRows: {
    Json rows = foundation::parse_json(saved);
    // Rows are read by position: the first member of a row object is its value, whatever the
    // column is named. An empty row throws.
    auto first_value = [&](std::size_t row) -> const Json& {
      const auto& members = rows.at(row).as_object();
      if (members.begin() == members.end())
        throw foundation::VellumarkError("A plan row holds no value");
      return members.begin()->second;
    };
    // Only a first value equal to the marker is a failure; the second row's first value is then
    // the message, dumped as JSON when it is not a string. Any other rows mean the plan was
    // accepted, with no bytes or cost.
    if (rows.is_array() && !rows.empty()) {
      const Json& first = first_value(0);
      if (first.is_string() && first.as_string() == PLANNING_ERROR_MARKER) {
        const Json& message = first_value(1);
        return {message.is_string() ? message.str() : foundation::dumps(message), std::nullopt,
                std::nullopt};
      }
    }
    return {};
  }
  // Here the saved result only proves success, so nothing in it is read.
  case PlanReading::Nothing:
    break;
  }
  return {};
}

// The message dbt printed; a failed run without one of dbt's markers is still a failure.
std::pair<std::optional<std::string>, VellumarkErrorType>
message_from_output(const WarehouseRecord& record, const MacroRunResult& macro) {
  // A dbt error message in the output wins over the exit status: it is a database error even when
  // the run reported success.
  std::optional<std::string> message = foundation::DBTError::extract_dbt_error(macro.out);
  if (message && !message->empty()) {
    std::string text = foundation::strip_whitespace(*message);
    // Only the first ": " is cut, so "100038: Numeric value: bad" becomes "Numeric value: bad".
    if (record.message_after_code) {
      if (auto colon = text.find(": "); colon != std::string::npos)
        text = text.substr(colon + 2);
    }
    return {text, VellumarkErrorType::DATABASE_ERROR};
  }
  // A failed run always yields a message: standard error, else standard output, else the fixed
  // text.
  if (!macro.success) {
    std::string text = foundation::strip_whitespace(macro.err);
    if (text.empty())
      text = foundation::strip_whitespace(macro.out);
    if (text.empty())
      text = "dbt run-operation failed without a message";
    return {text, VellumarkErrorType::MISCELLANEOUS_ERROR};
  }
  return {std::nullopt, VellumarkErrorType::DATABASE_ERROR};
}

} // namespace

Json ValidationOutput::to_dict() const {
  return Json::object({{"errors", foundation::error_dicts(errors)},
                       {"bytes_processed", optional_json(bytes_processed)},
                       {"cost", optional_json(cost)}});
}

// If indent_sql gives nothing, the statement is the opening followed directly by "\n)\n".
std::string explain_statement(foundation::DBTDialect dialect, const std::string& sql) {
  std::string statement(warehouse_record(dialect).explain_opening);
  statement += foundation::indent_sql(sql).value_or("");
  statement += "\n)\n";
  return statement;
}

WarehouseCheck validate_dialect(project::DBTProject& proj, const std::string& node_id,
                                const std::optional<std::string>& compiled_sql) {
  const WarehouseRecord& record = warehouse_record(proj.dialect);
  WarehouseCheck check;
  // Dry run: the caller's SQL is used unless it is absent or empty; then the project's compiled
  // SQL is used instead.
  if (record.dry_run) {
    std::optional<std::string> sql = compiled_sql;
    if (!sql || sql->empty())
      sql = proj.get_compiled_sql(node_id);
    check.model_sql = sql;
    check.dry_run = bq_dry_run(proj, sql);
    return check;
  }
  // No usable SQL means no macro is run; the error is kept as unsent for
  // process_validation_dialect to return.
  auto sql = wrappable_model_sql(proj, node_id, compiled_sql);
  if (auto* error = std::get_if<VellumarkCliError>(&sql)) {
    check.unsent = *error;
    return check;
  }
  check.model_sql = std::get<std::string>(sql);
  // The EXPLAIN built here is rebuilt from model_sql in process_validation_dialect, so both places
  // must produce the same statement.
  MacroRequest request = read_only_query_request(proj.dialect, "validate",
                                                 explain_statement(proj.dialect, *check.model_sql),
                                                 proj.target_path, "test");
  check.macro = generate_and_execute_macro(proj, request);
  return check;
}

ValidationOutput process_validation_dialect(const project::DBTProject& proj,
                                            const std::string& node_id,
                                            const WarehouseCheck& output) {
  // An unsent error is returned alone, with no bytes or cost.
  if (output.unsent)
    return {std::vector<VellumarkCliError>{*output.unsent}, std::nullopt, std::nullopt};
  const WarehouseRecord& record = warehouse_record(proj.dialect);
  std::optional<std::string> message;
  VellumarkErrorType type = VellumarkErrorType::DATABASE_ERROR;
  std::optional<std::int64_t> bytes;
  std::optional<double> cost;
  if (output.dry_run) {
    message = output.dry_run->message;
    bytes = output.dry_run->bytes_processed;
    cost = output.dry_run->cost;
  } else if (!output.macro.saved) {
    std::tie(message, type) = message_from_output(record, output.macro);
    if (message && output.model_sql)
      message = model_error_lines(*message, explain_statement(proj.dialect, *output.model_sql));
  } else {
    PlanFindings plan = read_plan(record, *output.macro.saved);
    message = plan.message;
    bytes = plan.bytes;
    cost = plan.cost;
  }
  // An empty message counts as no error: errors stay null, which to_dict writes as [].
  if (!message || message->empty())
    return {std::nullopt, bytes, cost};
  VellumarkCliError error{node_id, type, message, proj.dialect};
  if (output.model_sql && !output.model_sql->empty())
    error.attach_context(output.model_sql, {}, false);
  return {std::vector<VellumarkCliError>{std::move(error)}, bytes, cost};
}

ValidationOutput get_validation_dialect(project::DBTProject& proj, const std::string& node_id,
                                        const std::optional<std::string>& compiled_sql) {
  return process_validation_dialect(proj, node_id, validate_dialect(proj, node_id, compiled_sql));
}

ValidationOutput get_validation(project::DBTProject& proj, const std::string& node_id,
                                const std::optional<std::string>& compiled_sql) {
  // A warehouse error ends the check here, without the analysis. Otherwise the analysis errors
  // replace the warehouse's, while its bytes and cost are kept.
  ValidationOutput val_dialect = get_validation_dialect(proj, node_id, compiled_sql);
  if (val_dialect.errors && !val_dialect.errors->empty())
    return val_dialect;
  lineage::PolyparseResult analysed =
      lineage::polyparse(proj, std::vector<std::string>{node_id}, 0, 0, /*use_for_lineage=*/true);
  return ValidationOutput{std::move(analysed.errors), val_dialect.bytes_processed,
                          val_dialect.cost};
}

} // namespace vellumark::warehouse
