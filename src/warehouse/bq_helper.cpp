/*
 * Asks the bridge for BigQuery dry runs and table descriptions over dbt's connection, and returns
 * an error carried in the answer as trimmed message text.
 */
#include "warehouse/bq_helper.hpp"

namespace vellumark::warehouse {

double bytes_cost(std::int64_t bytes) {
  // Example: 2×10^12 bytes gives 10^13 × 1e-12 = 10.0.
  return static_cast<double>(bytes * 5) * 1e-12;
}

std::string bq_error_parse(const std::string& error_text) {
  // "x prettyPrint=false: Not found\n\ndetail" keeps "x prettyPrint=false: Not found", then
  // returns "Not found"; text without the marker comes back up to its first blank line.
  std::string head = error_text.substr(0, error_text.find("\n\n"));
  constexpr std::string_view MARKER = "prettyPrint=false: ";
  std::size_t last = head.rfind(MARKER);
  return last == std::string::npos ? head : head.substr(last + MARKER.size());
}

DryRunResult bq_dry_run(project::DBTProject& proj, const std::optional<std::string>& query) {
  // Called before the empty-query check, so the connection is opened even when nothing is sent;
  // its handle id is read below.
  proj.get_dbt_connection();
  if (!query || query->empty())
    return {NO_COMPILED_SQL_FOUND, std::nullopt, std::nullopt};
  foundation::Json answer = proj.bridge().request(
      "bq_dry_run",
      foundation::Json::object({{"connection", proj.connection->handle.id}, {"sql", *query}}));
  const foundation::Json& error = answer["error"];
  if (!error.is_null())
    return {bq_error_parse(error.str()), std::nullopt, std::nullopt};
  const foundation::Json& bytes = answer["bytes"];
  if (!bytes.is_int())
    return {"BigQuery reported no bytes processed for the dry run", std::nullopt, std::nullopt};
  return {std::nullopt, bytes.as_int(), bytes_cost(bytes.as_int())};
}

TableSchemaResult bq_describe(project::DBTProject& proj, const std::string& relation_name) {
  proj.get_dbt_connection();
  std::string table = relation_name;
  // "`p.d.t`" becomes "p.d.t".
  std::erase(table, '`');
  foundation::Json answer = proj.bridge().request(
      "bq_describe",
      foundation::Json::object({{"connection", proj.connection->handle.id}, {"table", table}}));
  const foundation::Json& error = answer["error"];
  if (!error.is_null())
    return {bq_error_parse(error.str()), std::nullopt};
  foundation::Json columns = foundation::Json::array();
  // Only the name and type of each top-level field are kept.
  for (const foundation::Json& field : answer["columns"].as_array())
    columns.push_back(
        foundation::Json::object({{"name", field.at("name")}, {"type", field.at("type")}}));
  return {"", std::move(columns)};
}

} // namespace vellumark::warehouse
