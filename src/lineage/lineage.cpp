#include "lineage/lineage.hpp"

#include <unordered_map>

#include "foundation/graphs.hpp"
#include "lineage/graph_output.hpp"
#include "lineage/model_pipeline.hpp"
#include "lineage/polyparse.hpp"
#include "project/project.hpp"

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
  PreparedRequest request(proj, node_ids, predecessor_depth, successor_depth,
                          /*use_for_lineage=*/true);
  PolyparseResult& prepared = request.result;
  const DiGraph table_dag = relabel_to_placeholders(prepared);
  // Downstream models first: the order in which columns and edges enter the output.
  DiGraph col_graph =
      compose_model_graphs(request, foundation::lexicographical_topological_sort(table_dag),
                           LineageFilter(lineage_filters), prepared.errors);

  const sql::SchemaMapping& schema = prepared.schema_replaced.entries(); // no copy of the catalog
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
