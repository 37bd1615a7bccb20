/*
 * Checks filter_model_graph on a small fixed graph of models, a seed and a source. For given ids
 * and for ancestor and descendant depths, it checks which nodes end up in the plain lists, the
 * lists with parents and the two table graphs built from them. Most checks compare sorted short
 * names, so they test membership only. The last test fixes node and edge order through the JSON
 * dump of the reversed graph.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/graphs.hpp"
#include "foundation/json_writer.hpp"
#include "lineage/table_lineage.hpp"

using vellumark::foundation::DiGraph;
using vellumark::lineage::filter_model_graph;

namespace {

// Edges run from a node to its parents: S (source) <- B <- A <- C, and seed E <- A; D <- C.
DiGraph model_graph() {
  DiGraph g;
  g.add_edge("model.p.A", "model.p.B");
  g.add_edge("model.p.B", "source.p.s.S");
  g.add_edge("model.p.A", "seed.p.E");
  g.add_edge("model.p.C", "model.p.A");
  g.add_edge("model.p.D", "model.p.C");
  return g;
}

// Only the part after the last dot is kept, e.g. "source.p.s.S" gives "S". Names are joined by
// single spaces, and an empty list gives the empty string that the unknown-id cases expect.
std::string sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (const auto& id : ids)
    out += (out.empty() ? "" : " ") + id.substr(id.rfind('.') + 1);
  return out;
}

} // namespace

// pred counts steps towards parents and succ steps towards children. The with-parents lists add
// the direct parents of each kept node, so depth 0 from A still gives "A B E". At pred 1, B is
// kept and its parent S joins.
TEST(FilterModelGraph, SelectsByDepthInBothDirections) {
  struct Case {
    std::string name;
    std::optional<std::vector<std::string>> ids;
    int pred;
    int succ;
    std::string full;         // full_node_list
    std::string with_parents; // full_node_list_with_parents
  } cases[] = {
      {"no depth", std::vector<std::string>{"model.p.A"}, 0, 0, "A", "A B E"},
      {"one level up", std::vector<std::string>{"model.p.A"}, 1, 0, "A B", "A B E S"},
      {"descendants from the requested node only", std::vector<std::string>{"model.p.A"}, 0, 1,
       "A C", "A B C E"},
      {"unlimited-looking depth stops at the graph's end", std::vector<std::string>{"model.p.A"}, 9,
       9, "A B C D", "A B C D E S"},
      // The table-only request passes the command's depth less one: -1 and below mean no
      // ancestors at all, not even the parents.
      {"negative depth means no ancestors", std::vector<std::string>{"model.p.A"}, -1, 1, "A C",
       "A C"},
      {"far negative depth", std::vector<std::string>{"model.p.A"}, -5, 0, "A", "A"},
      {"requested source stays out of the analysed list",
       std::vector<std::string>{"source.p.s.S", "model.p.B"}, 0, 0, "B", "B S"},
      {"repeats count once, unknown ids drop",
       std::vector<std::string>{"model.p.B", "model.p.B", "model.x"}, 0, 0, "B", "B S"},
      {"only unknown ids", std::vector<std::string>{"model.nope"}, 1, 1, "", ""},
      {"no ids: everything", std::nullopt, 0, 0, "A B C D E S", "A B C D E S"},
  };
  DiGraph g = model_graph();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = filter_model_graph(g, c.ids, c.pred, c.succ);
    EXPECT_EQ(sorted(s.full_node_list), c.full);
    EXPECT_EQ(sorted(s.full_node_list_with_parents), c.with_parents);
    EXPECT_EQ(sorted(s.table_dag.nodes()), c.full);
    EXPECT_EQ(sorted(s.table_dag_with_parents.nodes()), c.with_parents);
  }
}

TEST(FilterModelGraph, TableGraphKeepsModelGraphOrderAndRunsUpstreamToDownstream) {
  // The with-parents-of-children list holds A B E S here. reverse turns the parent-pointing edges
  // around so they run upstream to downstream. The expected dump fixes node order as A, B, S, E,
  // the order the model graph first met them.
  auto s = filter_model_graph(model_graph(), std::vector<std::string>{"model.p.A"}, 1, 0);
  EXPECT_EQ(sorted(s.full_node_list_with_parents_of_children), "A B E S");
  auto doc = vellumark::foundation::node_link_data(
      vellumark::foundation::reverse(s.table_dag_with_parents));
  EXPECT_EQ(
      vellumark::foundation::dumps(doc),
      R"({"directed": true, "multigraph": false, "graph": {}, "nodes": [{"id": "model.p.A"}, )"
      R"({"id": "model.p.B"}, {"id": "source.p.s.S"}, {"id": "seed.p.E"}], "links": [)"
      R"({"source": "model.p.B", "target": "model.p.A"}, {"source": "source.p.s.S", "target": "model.p.B"}, )"
      R"({"source": "seed.p.E", "target": "model.p.A"}]})");
}
