// Which models a lineage request covers (the requested nodes with their ancestors and
// descendants, each up to a depth) and the table lineage of a request that needs no SQL.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/digraph.hpp"
#include "foundation/error_record.hpp"
#include "foundation/json_value.hpp"
#include "lineage/graph_output.hpp"

namespace vellumark::project {
class DBTProject;
}

namespace vellumark::lineage {

// What get_lineage and get_table_lineage_only answer, in this order.
struct LineageResult {
  ColumnLineage col_graph_out;      // column lineage graph, written in node-link form
  foundation::Json table_graph_out; // table lineage graph, node-link form
  std::vector<foundation::VellumarkCliError> errors;
  foundation::Json file_paths; // node id -> original_file_path (null when unknown)
};

struct ModelSelection {
  foundation::DiGraph table_dag;              // induced by full_node_list
  foundation::DiGraph table_dag_with_parents; // induced by full_node_list_with_parents
  std::vector<std::string> full_node_list;
  std::vector<std::string> full_node_list_with_parents;
  std::vector<std::string> full_node_list_with_parents_of_children;
};

// The requested ids that are nodes of the graph, in order, repeats kept; absent stays absent.
std::optional<std::vector<std::string>>
get_node_list(const std::optional<std::vector<std::string>>& node_ids,
              const foundation::DiGraph& table_dag_adj);

// `table_dag_adj`: the model graph (edges child to parent) with sources and seeds. A negative
// depth selects no nodes in that direction.
ModelSelection filter_model_graph(const foundation::DiGraph& table_dag_adj,
                                  const std::optional<std::vector<std::string>>& node_ids,
                                  int adj_predecessor_depth = 0, int adj_successor_depth = 0);

LineageResult get_table_lineage_only(project::DBTProject& proj,
                                     const std::optional<std::vector<std::string>>& node_ids,
                                     int predecessor_depth = 0, int successor_depth = 1);

} // namespace vellumark::lineage
