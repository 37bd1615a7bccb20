/*
 * Sends BigQuery requests over the project's bridge, naming the open dbt connection in each. The
 * answers become DataFrames, or a TableMetadata that owns a bridge handle. bq_list_rows reads rows
 * through the handle that bq_table_metadata obtained, and the metadata's destructor releases that
 * handle, so the metadata must outlive the listing.
 */
#include "warehouse/bq_client.hpp"

namespace vellumark::warehouse {

using foundation::Json;

namespace {

DataFrame frame_of(const Json& answer) {
  DataFrame frame;
  for (const Json& column : answer.at("columns").as_array())
    frame.columns.push_back(column.str());
  frame.rows = answer.at("rows");
  return frame;
}

// Adds the connection's id to the request arguments; proj.connection must hold a value.
Json on_connection(project::DBTProject& proj, Json arguments) {
  arguments.set("connection", proj.connection.value().handle.id);
  return arguments;
}

} // namespace

TableMetadata::TableMetadata(project::BridgeClient& bridge, project::BridgeHandle handle,
                             std::string type, std::optional<std::string> location)
    : bridge_(bridge), handle_(handle), type_(std::move(type)), location_(std::move(location)) {}

// Release failures are swallowed because a destructor that lets an exception escape ends the
// program.
TableMetadata::~TableMetadata() {
  try {
    bridge_.release(handle_);
  } catch (...) {
    // A bridge that is gone has dropped the metadata with it.
  }
}

DataFrame bq_query_frame(project::DBTProject& proj, const std::string& sql) {
  return frame_of(
      proj.bridge().request("bq_query", on_connection(proj, Json::object({{"sql", sql}}))));
}

std::unique_ptr<TableMetadata> bq_table_metadata(project::DBTProject& proj,
                                                 const TableAddress& table) {
  Json answer = proj.bridge().request(
      "bq_table", on_connection(proj, Json::object({{"project", table.project_id},
                                                    {"dataset", table.dataset_id},
                                                    {"table", table.table_id}})));
  project::BridgeHandle handle{answer.at("table").as_int(), proj.connection->handle.bridge};
  const Json& type = answer.at("type");
  const Json& location = answer.at("location");
  // A non-string type becomes "", and a location that is not a string or is empty becomes no
  // value.
  return std::make_unique<TableMetadata>(proj.bridge(), handle, type.is_string() ? type.str() : "",
                                         location.is_string() && !location.as_string().empty()
                                             ? std::optional<std::string>(location.str())
                                             : std::nullopt);
}

DataFrame bq_list_rows(project::DBTProject& proj, const TableMetadata& table) {
  return frame_of(proj.bridge().request(
      "bq_list_rows", on_connection(proj, Json::object({{"table", table.handle().id}}))));
}

} // namespace vellumark::warehouse
