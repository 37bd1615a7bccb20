#include "lineage/lineage.hpp"

#include <unordered_map>

#include "foundation/graphs.hpp"
#include "lineage/column_graph.hpp"
#include "lineage/graph_folding.hpp"
#include "lineage/graph_output.hpp"
#include "lineage/model_sources.hpp"
#include "lineage/polyparse.hpp"
#include "project/project.hpp"
#include "project/sql_dialect.hpp"

namespace vellumark::lineage {

using foundation::DiGraph;

namespace {

// A node's id becomes its own placeholder; a node without one keeps its id. Two nodes over one
// relation keep two placeholders, so they are never merged.
DiGraph relabel_to_placeholders(const PolyparseResult& prepared) {
  std::unordered_map<std::string, std::string> mapping;
  for (const std::string& node : prepared.table_dag.nodes()) {
    if (const std::string* placeholder = prepared.node_placeholders.find(node))
      mapping.emplace(node, *placeholder);
  }
  return foundation::relabel(prepared.table_dag, mapping);
}

} // namespace

LineageResult get_lineage(project::DBTProject& proj,
                          const std::optional<std::vector<std::string>>& node_ids,
                          int predecessor_depth, int successor_depth,
                          const std::vector<std::string>& lineage_filters) {
  PolyparseResult prepared =
      polyparse(proj, node_ids, predecessor_depth, successor_depth, /*use_for_lineage=*/true);
  const DiGraph table_dag = relabel_to_placeholders(prepared);
  const LineageFilter filter(lineage_filters);
  const sql::Dialect dialect = project::to_sql_dialect(proj.dialect);
  std::unordered_map<std::string, std::string> node_of_placeholder;
  for (const auto& [node_id, placeholder] : prepared.node_placeholders)
    node_of_placeholder.emplace(placeholder, node_id);

  // Downstream models first: the order in which columns and edges enter the output.
  DiGraph col_graph;
  for (const std::string& model : foundation::lexicographical_topological_sort(table_dag)) {
    std::unique_ptr<sql::Tree>* tree = prepared.compiled_ast_replaced.find(model);
    if (tree == nullptr)
      continue;
    std::vector<ModelSource> sources = model_sources((*tree)->root(), model);
    rewrite_aliases(sources);
    // Every kind is traced and the filter applied after folding: a join key reached through
    // a CTE column that the model selects as is stays a join key of the model's column.
    DiGraph g = build_column_graph(sources, LineageFilter(), dialect);
    const std::string* sql = prepared.compiled_sql_replaced.find(model);
    const auto node_id = node_of_placeholder.find(model);
    ModelFolding folding{model, node_id != node_of_placeholder.end() ? node_id->second : model,
                         proj.dialect,
                         sql != nullptr ? std::optional<std::string>(*sql) : std::nullopt,
                         filter};
    if (auto cycle = fold_model_graph(g, col_graph, folding))
      prepared.errors.push_back(std::move(*cycle));
  }

  sql::SchemaMapping schema(prepared.schema_replaced.begin(), prepared.schema_replaced.end());
  // Each node stands for itself: its placeholder leads back to its own id, never to another
  // node that names the same relation.
  const TextPairs find_replace(prepared.node_placeholders.begin(),
                               prepared.node_placeholders.end());
  TextPairs node_lookup;
  for (const auto& [node_id, placeholder] : prepared.node_placeholders)
    node_lookup.emplace_back(node_id, node_id);
  LineageGraphs graphs = write_lineage_graphs(
      std::move(col_graph), {prepared.table_dag_with_parents, schema, find_replace, node_lookup});

  foundation::Json file_paths = foundation::Json::object();
  for (const auto& [node_id, path] : prepared.table_nodes_original_file_paths)
    file_paths.set(node_id, path);
  return {std::move(graphs.col_graph_out), std::move(graphs.table_graph_out),
          std::move(prepared.errors), std::move(file_paths)};
}

} // namespace vellumark::lineage
