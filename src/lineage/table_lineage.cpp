/*
 * Narrows the project's model graph to the nodes a lineage request covers and answers a lineage
 * request that needs no SQL. get_table_lineage_only builds the model graph with sources and hands
 * it to filter_model_graph, which keeps the requested ids found in the graph, selects their
 * ancestors and descendants and takes the induced subgraphs. The graph that includes the parents
 * is then written reversed in node-link form, together with each node's file path from the
 * manifest.
 */
#include "lineage/table_lineage.hpp"

#include <algorithm>

#include "foundation/graphs.hpp"
#include "project/node_selection.hpp"
#include "project/project.hpp"

namespace vellumark::lineage {

using foundation::DiGraph;
using foundation::Json;

std::optional<std::vector<std::string>>
get_node_list(const std::optional<std::vector<std::string>>& node_ids,
              const DiGraph& table_dag_adj) {
  // No ids means no filtering, but if none of the given ids is in the graph the list comes back
  // empty rather than absent, so nothing is selected.
  if (!node_ids)
    return std::nullopt;
  std::vector<std::string> out;
  for (const auto& id : *node_ids) {
    if (table_dag_adj.has_node(id))
      out.push_back(id);
  }
  return out;
}

ModelSelection filter_model_graph(const DiGraph& table_dag_adj,
                                  const std::optional<std::vector<std::string>>& node_ids,
                                  int adj_predecessor_depth, int adj_successor_depth) {
  ModelSelection s;
  auto node_id_list = get_node_list(node_ids, table_dag_adj);
  // With no request, the whole graph stands for every list and for both graphs.
  if (!node_id_list) {
    s.table_dag = table_dag_adj;
    s.table_dag_with_parents = table_dag_adj;
    s.full_node_list = table_dag_adj.nodes();
    s.full_node_list_with_parents = s.full_node_list;
    s.full_node_list_with_parents_of_children = s.full_node_list;
    return s;
  }
  // Depth below 0 means no levels at all in that direction, also one level up for the parents.
  const int pred = std::max(adj_predecessor_depth, -1);
  // For example, a predecessor depth of 0 gives 0 levels up for full_node_list and 1 level up for
  // the with-parents list, while a depth of -3 becomes -1 and gives 0 for both.
  const int succ = std::max(adj_successor_depth, 0);
  auto lists = project::select_ancestors_and_descendants(
      table_dag_adj, *node_id_list, {{std::max(pred, 0), succ, true}, {pred + 1, succ, false}});
  std::vector<std::vector<std::string>> with_parents_of_children(1);
  // The third list is built by add_parents from full_node_list, with a single level.
  project::add_parents(table_dag_adj, with_parents_of_children, lists[0], {1}, {false});

  s.full_node_list = std::move(lists[0]);
  s.full_node_list_with_parents = std::move(lists[1]);
  s.full_node_list_with_parents_of_children = std::move(with_parents_of_children[0]);
  s.table_dag = foundation::subgraph(table_dag_adj, s.full_node_list);
  s.table_dag_with_parents = foundation::subgraph(table_dag_adj, s.full_node_list_with_parents);
  return s;
}

LineageResult get_table_lineage_only(project::DBTProject& proj,
                                     const std::optional<std::vector<std::string>>& node_ids,
                                     int predecessor_depth, int successor_depth) {
  // Sources are included so that they can be selected and get file path entries.
  proj.build_model_graph({.include_sources = true});
  ModelSelection s =
      filter_model_graph(*proj.model_graph, node_ids, predecessor_depth, successor_depth);

  Json file_paths = Json::object();
  // A missing manifest, node record or path still leaves the id in file_paths, with a null value.
  const Json* nodes = proj.manifest ? proj.manifest->find("nodes") : nullptr;
  for (const auto& id : s.full_node_list_with_parents) {
    const Json* record = nodes != nullptr ? nodes->find(id) : nullptr;
    const Json* path = record != nullptr ? record->find("original_file_path") : nullptr;
    file_paths.set(id, path != nullptr ? *path : Json());
  }
  LineageResult result;
  // The edges are flipped before writing, so the written graph runs opposite to the model graph's
  // child-to-parent edges.
  result.table_graph_out =
      foundation::node_link_data(foundation::reverse(s.table_dag_with_parents));
  result.file_paths = std::move(file_paths);
  return result;
}

} // namespace vellumark::lineage
