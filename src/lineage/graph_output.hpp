// The output stage of a column lineage request: catalog columns of the selected tables join
// the column graph, names turn from relation placeholders back into node ids, and both graphs
// are reversed (upstream to downstream) and written in node-link form.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/digraph.hpp"
#include "foundation/json_value.hpp"
#include "foundation/json_writer.hpp"
#include "sql/scope/schema.hpp"

namespace vellumark::lineage {

// An ordered text mapping; where two entries share a key the later one counts.
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// For each name: a first dotted part that `find_replace` maps to a relation name which `lookup`
// maps to a node id becomes that node id; with `lower` the last part is lower-cased.
std::vector<std::string>
revert_names(const std::vector<std::string>& names,
             const std::unordered_map<std::string, std::string>& find_replace,
             const std::unordered_map<std::string, std::string>& lookup, bool lower = true);

// Adds "<placeholder>.<column>" as a lone node for every catalog column of an eligible table
// that the graph lacks; names holding a dot are no single column and are left out.
void add_catalog_columns(foundation::DiGraph& col_graph, const sql::SchemaMapping& schema_replaced,
                         const std::unordered_set<std::string>& eligible_nodes);

// What the output stage reads of the project SQL preparation.
struct LineageNames {
  const foundation::DiGraph& table_dag_with_parents; // node ids, child to parent
  const sql::SchemaMapping& schema_replaced;         // placeholder -> column -> type
  const TextPairs& find_replace_dict;                // relation name -> placeholder
  const TextPairs& node_lookup;                      // node id -> relation name
};

// The column lineage graph ready to be written in node-link form, reversed (upstream to
// downstream) and under its output names, straight from the folded graph: no reversed or
// renamed copy and no JSON document, since a large project's answer is mostly this graph.
// Its nodes carry no attributes and its links only their kinds. Nothing in writing it can
// fail but the output itself.
class ColumnLineage {
public:
  ColumnLineage(); // an empty graph
  // `quoted_names`: each slot's output name, written as a JSON text; nodes must not share one.
  ColumnLineage(foundation::DiGraph graph, std::vector<std::string> quoted_names);

  void write(foundation::TextSink& out) const;
  std::string text() const;
  // The process ends right after the answer: its memory goes back at once, without freeing
  // the graph node by node.
  void leave_to_exit() { static_cast<void>(graph_.release()); }

private:
  std::unique_ptr<foundation::DiGraph> graph_;
  std::vector<std::string> quoted_names_;
};

struct LineageGraphs {
  ColumnLineage col_graph_out;
  foundation::Json table_graph_out;
};

// Finishes `col_graph` (catalog columns are added to it) and prepares both graphs for output.
LineageGraphs write_lineage_graphs(foundation::DiGraph col_graph, const LineageNames& names);

} // namespace vellumark::lineage
