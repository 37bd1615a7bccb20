// The model graph from the manifest's parent map, selection by depth, and relation names.
#include <unordered_set>

#include "foundation/graphs.hpp"
#include "foundation/json_writer.hpp"
#include "project/node_ids.hpp"
#include "project/node_selection.hpp"
#include "project/project.hpp"
#include "project/sql_dialect.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::project {

using foundation::DBTDialect;
using foundation::DiGraph;
using foundation::Json;

namespace {

// Models always stay in the graph; sources and seeds stay only when asked for.
bool retained(std::string_view id, bool include_sources) {
  return is_model_id(id) || (include_sources && is_source_or_seed_id(id));
}

// Non-string values are written out as JSON text instead of failing.
std::string text_of(const Json& value) {
  return value.is_string() ? value.str() : foundation::dumps(value);
}

// A key that is missing and a key set to null both count as absent.
bool present(const Json& record, std::string_view key) {
  const Json* value = record.find(key);
  return value != nullptr && !value->is_null();
}

} // namespace

void DBTProject::build_model_graph(const ModelGraphOptions& options) {
  // The graph built earlier is reused unless a rebuild is asked for, even if include_sources
  // differs from that earlier build.
  if (model_graph && !options.rebuild) {
    return;
  }
  mount_manifest();
  DiGraph graph;
  // Each parent_map entry gives an edge from the node to each of its parents, so edges point
  // upstream.
  for (const auto& [id, parents] : manifest->at("parent_map").as_object()) {
    graph.add_node(id);
    for (const Json& parent : parents.as_array()) {
      graph.add_edge(id, parent.as_string());
    }
  }
  // Ids are collected first and removed afterwards, so the node list is not changed while it is
  // being walked.
  std::vector<std::string> taken_out;
  for (const auto& id : graph.nodes()) {
    if (!retained(id, options.include_sources)) {
      taken_out.push_back(id);
    }
  }
  for (const auto& id : taken_out) {
    foundation::remove_node_and_reconnect(graph, id);
  }
  model_graph = std::move(graph);
}

std::vector<std::string>
DBTProject::get_ancestors_and_descendants(const std::vector<std::string>& node_ids,
                                          std::optional<int> predecessor_depth,
                                          std::optional<int> successor_depth) {
  build_model_graph();
  return select_ancestors_and_descendants(*model_graph, node_ids,
                                          {{predecessor_depth, successor_depth, true}})[0];
}

std::vector<std::string>
DBTProject::get_node_list(const std::optional<std::vector<std::string>>& node_ids,
                          std::optional<int> predecessor_depth,
                          std::optional<int> successor_depth) {
  // A missing or empty id list selects every key of the manifest's "nodes" table, which does not
  // include its "sources" table.
  if (!node_ids || node_ids->empty()) {
    // The manifest is mounted only if none is loaded yet, so an already loaded manifest is used as
    // it stands.
    if (!manifest) {
      mount_manifest();
    }
    return manifest->at("nodes").as_object().keys();
  }
  // One id with both depths exactly 0 comes back as given, without building the graph or checking
  // the id; an unset depth is not 0 and goes through the graph.
  if (node_ids->size() == 1 && predecessor_depth == 0 && successor_depth == 0) {
    return *node_ids;
  }
  return get_ancestors_and_descendants(*node_ids, predecessor_depth, successor_depth);
}

std::optional<std::string> DBTProject::get_relation_name(const std::string& node_id) {
  mount_manifest();
  // Source ids are looked up in "sources" and every other id in "nodes".
  const Json& table = manifest->at(is_source_id(node_id) ? "sources" : "nodes");
  const Json* record = table.find(node_id);
  // A missing record, a null record or an empty object all give nullopt.
  if (record == nullptr || record->is_null() || (record->is_object() && record->empty())) {
    return std::nullopt;
  }
  // A stored relation_name wins over building one from parts.
  if (present(*record, "relation_name")) {
    return text_of(record->at("relation_name"));
  }
  // All three parts must be present, or there is no name.
  if (!present(*record, "database") || !present(*record, "schema") || !present(*record, "name")) {
    return std::nullopt;
  }
  std::string database = text_of(record->at("database"));
  std::string schema = text_of(record->at("schema"));
  // An alias, when present, replaces the node's name as the table part.
  std::string table_name =
      text_of(present(*record, "alias") ? record->at("alias") : record->at("name"));
  // Other dialects join the parts unquoted, so database "db", schema "raw" and alias "orders" give
  // "db.raw.orders".
  if (dialect == DBTDialect::BIGQUERY || dialect == DBTDialect::DATABRICKS) {
    // Quoted as the warehouse reads quoted names, so a backquote in a part cannot end it.
    const sql::Dialect d = to_sql_dialect(dialect);
    return sql::quoted_identifier(database, d) + "." + sql::quoted_identifier(schema, d) + "." +
           sql::quoted_identifier(table_name, d);
  }
  return database + "." + schema + "." + table_name;
}

} // namespace vellumark::project
