/*
 * Describes a node's columns by asking the warehouse. get_columns_dialect finds the node's
 * relation name in the manifest, re-reading it once on a miss. On a metadata warehouse it calls
 * bq_describe. Otherwise it runs a column query as a one-off saved-query macro and reshapes the
 * saved JSON rows into name/type objects. process_describe_output turns the resulting ColumnLookup
 * into either the column list or exactly one error record, and describe chains the two steps.
 */
#include "warehouse/describe.hpp"

#include "foundation/dbt_errors.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/strings.hpp"
#include "project/node_ids.hpp"
#include "warehouse/bq_helper.hpp"
#include "warehouse/macro_runner.hpp"

namespace vellumark::warehouse {

using foundation::Json;
using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

namespace {

// dbt prints this text ahead of a warehouse's own error. Both the failure check in
// get_columns_dialect and the error record in process_describe_output split on it.
constexpr std::string_view DATABASE_ERROR_MARKER = "Database Error";

// A missing key and a non-string value both give "", so a caller can fall through to its next key.
std::string text_member(const Json& record, const char* key) {
  const Json* value = record.find(key);
  return value != nullptr && value->is_string() ? value->str() : "";
}

// Schema and table from the node's own manifest record: a source's table is its identifier, a
// model's its alias.
RelationParts relation_parts(project::DBTProject& proj, const std::string& node_id,
                             std::string relation_name) {
  const Json& table = proj.manifest->at(project::is_source_id(node_id) ? "sources" : "nodes");
  const Json& record = table.at(node_id);
  // The table name takes the first non-empty of identifier, alias and name. For example, a model
  // with no identifier and alias "orders_v2" gives table "orders_v2".
  std::string name = text_member(record, "identifier");
  if (name.empty())
    name = text_member(record, "alias");
  if (name.empty())
    name = text_member(record, "name");
  return {std::move(relation_name), text_member(record, "schema"), std::move(name)};
}

std::optional<std::string> find_relation(project::DBTProject& proj, const std::string& node_id) {
  // The manifest as already mounted is tried first, so only a miss pays for a forced read and run.
  proj.mount_manifest();
  if (auto name = proj.get_relation_name(node_id))
    return name;
  // The node may be newer than the manifest: parse once more.
  proj.mount_manifest({.force_read = true, .force_run = true});
  return proj.get_relation_name(node_id);
}

// Each saved row is an object keyed by the record's own column-name and column-type keys, and the
// result keeps row order. For example, with keys "column_name" and "data_type", the row
// {"column_name": "id", "data_type": "INTEGER"} becomes {"name": "id", "type": "INTEGER"}.
Json columns_of_rows(const WarehouseRecord& record, const std::string& saved) {
  Json columns = Json::array();
  const Json rows = foundation::parse_json(saved);
  for (const Json& row : rows.as_array()) {
    columns.push_back(Json::object({{"name", row.at(std::string(record.column_name_key))},
                                    {"type", row.at(std::string(record.column_type_key))}}));
  }
  return columns;
}

} // namespace

// Absent columns are written as JSON null.
Json DescribeOutput::to_dict() const {
  return Json::object({{"errors", foundation::error_dicts(errors)},
                       {"column_dict", column_dict ? *column_dict : Json()}});
}

std::string column_query(const WarehouseRecord& record, const RelationParts& relation) {
  // With no describe opening, the query is the portable information_schema one, with schema and
  // table as single-quoted literals and rows in ordinal_position order. Otherwise the opening is
  // followed directly by dbt's already quoted relation name.
  if (record.describe_opening.empty()) {
    return "SELECT * FROM information_schema.columns WHERE table_schema = " +
           foundation::single_quoted(relation.schema) +
           " AND table_name = " + foundation::single_quoted(relation.table) +
           " ORDER BY ordinal_position\n";
  }
  return std::string(record.describe_opening) + relation.relation_name + "\n";
}

ColumnLookup get_columns_dialect(project::DBTProject& proj, const std::string& node_id) {
  std::optional<std::string> relation_name = find_relation(proj, node_id);
  if (!relation_name)
    return {"Can't find relation " + node_id + " in manifest after compiling.", std::nullopt};
  const WarehouseRecord& record = warehouse_record(proj.dialect);
  // Metadata warehouses skip the macro entirely, and the helper's message and columns pass through
  // unchanged.
  if (record.describe_from_metadata) {
    TableSchemaResult schema = bq_describe(proj, *relation_name);
    return {schema.message, schema.columns};
  }
  // The query runs as the "describe" macro and saves its rows under the target path in a result
  // file prefixed "test".
  MacroRequest request = saved_query_request(
      "describe", column_query(record, relation_parts(proj, node_id, std::move(*relation_name))),
      proj.target_path, "test");
  MacroRunResult run = generate_and_execute_macro(proj, request);
  // A missing or empty result file means no rows could be read.
  if (!run.saved || run.saved->empty()) {
    // dbt failed before its console said why (a broken project file, an internal error).
    if (!run.success && run.out.find(DATABASE_ERROR_MARKER) == std::string::npos &&
        !foundation::strip_whitespace(run.err).empty())
      return {run.out + run.err, std::nullopt};
    // Only standard output is returned here; process_describe_output looks in it for the database
    // error marker.
    return {run.out, std::nullopt};
  }
  return {run.out, columns_of_rows(record, *run.saved)};
}

DescribeOutput process_describe_output(const project::DBTProject& proj, const std::string& node_id,
                                       const ColumnLookup& output) {
  const std::optional<Json>& columns = output.columns;
  // A non-empty column list wins outright, and no error is recorded.
  if (columns && !columns->empty())
    return {std::nullopt, columns};
  const std::string text = output.output.value_or("");
  VellumarkCliError error{node_id, VellumarkErrorType::FILE_NOT_FOUND, text, proj.dialect};
  // The marker is checked before the empty-columns case, so a database message wins over "No
  // columns found". With neither, the record stays FILE_NOT_FOUND and carries the whole output.
  if (text.find(DATABASE_ERROR_MARKER) != std::string::npos) {
    error.type = VellumarkErrorType::DATABASE_ERROR;
    error.msg =
        foundation::strip_whitespace(foundation::get_text_after(text, DATABASE_ERROR_MARKER));
  } else if (columns) {
    error.type = VellumarkErrorType::DATABASE_ERROR;
    error.msg = "No columns found for " + node_id + " in database.";
  }
  return {std::vector<VellumarkCliError>{std::move(error)}, std::nullopt};
}

DescribeOutput describe(project::DBTProject& proj, const std::string& node_id) {
  return process_describe_output(proj, node_id, get_columns_dialect(proj, node_id));
}

} // namespace vellumark::warehouse
