#include "foundation/graphs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/json_writer.hpp"

namespace vf = vellumark::foundation;
using vf::DiGraph;
using vf::Edge;
using vf::Json;
using Names = std::vector<std::string>;

namespace {

DiGraph graph_of(const std::vector<Edge>& edges) {
  DiGraph g;
  for (const auto& [u, v] : edges)
    g.add_edge(u, v);
  return g;
}

Json kinds(std::initializer_list<Json> items) {
  return Json::object({{"ntype", Json::array(items)}});
}

std::string ntype_of(const DiGraph& g, const std::string& u, const std::string& v) {
  return vf::dumps(g.edge_attrs(u, v).at("ntype"));
}

} // namespace

TEST(DiGraph, KeepsInsertionOrderThroughRemovals) {
  DiGraph g = graph_of({{"b", "x"}, {"a", "x"}, {"x", "c"}, {"x", "a"}});
  EXPECT_EQ(g.nodes(), (Names{"b", "x", "a", "c"}));
  EXPECT_EQ(g.predecessors("x"), (Names{"b", "a"}));
  EXPECT_EQ(g.successors("x"), (Names{"c", "a"}));
  // A removed and re-added edge or node goes to the end, as in an ordered dict.
  g.remove_edge("x", "c");
  g.add_edge("x", "c");
  EXPECT_EQ(g.successors("x"), (Names{"a", "c"}));
  g.remove_node("b");
  g.add_edge("b", "x");
  EXPECT_EQ(g.nodes(), (Names{"x", "a", "c", "b"}));
  EXPECT_EQ(g.edges(), (std::vector<Edge>{{"x", "a"}, {"x", "c"}, {"a", "x"}, {"b", "x"}}));
  EXPECT_EQ(g.number_of_edges(), 4u);
  // Self loops are counted once and vanish with their node.
  g.add_edge("a", "a");
  EXPECT_EQ(g.number_of_edges(), 5u);
  g.remove_node("a");
  EXPECT_EQ(g.number_of_edges(), 2u);
  EXPECT_THROW(g.remove_node("a"), vf::NodeNotFoundError);
  EXPECT_THROW(g.edge_attrs("x", "zzz"), vf::EdgeNotFoundError);
}

TEST(DiGraph, InsertionsMayReadFromTheGraphItself) {
  // Names and attributes handed in by reference into the graph while it grows.
  DiGraph g;
  g.add_node("n", Json::object({{"k", "v"}}));
  g.add_edge("n", "m", Json::object({{"w", 1}}));
  for (int i = 0; i < 100; ++i) {
    const std::string name = "x" + std::to_string(i);
    g.add_node(name, g.node_attrs("n"));
    g.add_edge(g.name_of(g.slot_of("n")), name, g.edge_attrs("n", "m"));
    g.add_edge(name, g.name_of(g.slot_of("m")));
  }
  EXPECT_EQ(vf::dumps(g.node_attrs("x99")), R"({"k": "v"})");
  EXPECT_EQ(vf::dumps(g.edge_attrs("n", "x99")), R"({"w": 1})");
  EXPECT_EQ(g.predecessors("m").size(), 101u);
}

TEST(DiGraph, ManyRemovalsKeepAdjacencyConsistent) {
  // Enough churn to trigger compaction of the adjacency tables.
  DiGraph g;
  for (int i = 0; i < 200; ++i)
    g.add_edge("hub", "n" + std::to_string(i));
  for (int i = 0; i < 200; i += 2)
    g.remove_node("n" + std::to_string(i));
  const auto succ = g.successors("hub");
  ASSERT_EQ(succ.size(), 100u);
  EXPECT_EQ(succ.front(), "n1");
  EXPECT_EQ(succ.back(), "n199");
  EXPECT_TRUE(g.has_edge("hub", "n151"));
  EXPECT_FALSE(g.has_edge("hub", "n150"));
  // A re-added neighbour is found again, at the end, however many were removed before it.
  g.add_edge("hub", "n150");
  g.remove_edge("hub", "n151");
  EXPECT_TRUE(g.has_edge("hub", "n150"));
  EXPECT_FALSE(g.has_edge("hub", "n151"));
  EXPECT_EQ(g.successors("hub").back(), "n150");
  EXPECT_EQ(g.predecessors("n150"), (Names{"hub"}));
  EXPECT_EQ(g.number_of_edges(), 100u);
}

TEST(DiGraph, NamesStayFoundThroughRemovalsAndGrowth) {
  // Thousands of names collide in the name index; removing some must not hide the others.
  DiGraph g;
  const auto name = [](int i) { return "model.p.m" + std::to_string(i) + ".col"; };
  for (int i = 0; i < 3000; ++i)
    g.add_node(name(i));
  const auto removed = [](int i) { return i % 3 == 0 || (i >= 1000 && i < 1400); };
  for (int i = 0; i < 3000; ++i) {
    if (removed(i))
      g.remove_node(name(i));
  }
  std::size_t kept = 0;
  for (int i = 0; i < 3000; ++i) {
    EXPECT_EQ(g.has_node(name(i)), !removed(i)) << name(i);
    kept += removed(i) ? 0 : 1;
  }
  EXPECT_EQ(g.number_of_nodes(), kept);
  // A removed name comes back as a new node, found like any other.
  g.add_edge(name(0), name(1));
  EXPECT_TRUE(g.has_edge(name(0), name(1)));
  EXPECT_EQ(g.number_of_nodes(), kept + 1);
  EXPECT_EQ(g.nodes().back(), name(0));
}

// Labels behave like one more attribute: 0 is none, a merge with 0 keeps the label, and every
// copy carries them.
TEST(DiGraph, EdgeLabelsTravelWithCopiesAndMerges) {
  DiGraph g;
  g.add_edge("c", "x", {}, 3);
  g.add_edge("a", "x", Json::object({{"w", 1}}), 5);
  g.add_edge("a", "x");
  const auto label = [](const DiGraph& h, const std::string& u, const std::string& v) {
    const DiGraph::Label* l = h.find_edge_label(h.slot_of(u), h.slot_of(v));
    return l != nullptr ? *l : 0u;
  };
  EXPECT_EQ(label(g, "a", "x"), 5u);
  g.add_edge(g.slot_of("a"), g.slot_of("x"), 7);
  EXPECT_EQ(label(g, "a", "x"), 7u);
  EXPECT_EQ(vf::dumps(g.edge_attrs("a", "x")), R"({"w": 1})");
  EXPECT_EQ(vf::dumps(g.edge_attrs("c", "x")), "{}");

  EXPECT_EQ(label(vf::reverse(g), "x", "a"), 7u);
  EXPECT_EQ(label(vf::subgraph(g, {"c", "x"}), "c", "x"), 3u);
  EXPECT_EQ(label(vf::sort_graph_alphabetically(g), "c", "x"), 3u);
  const DiGraph copy = g;
  EXPECT_EQ(label(copy, "a", "x"), 7u);
  // c and a fall together: the later edge in edge order supplies the label.
  EXPECT_EQ(label(vf::relabel(g, {{"c", "m"}, {"a", "m"}}), "m", "x"), 7u);
  DiGraph other;
  other.add_edge("c", "x", {}, 9);
  other.add_edge("a", "x");
  DiGraph in_place = g;
  vf::compose_into(in_place, other);
  EXPECT_EQ(label(in_place, "c", "x"), 9u);
  EXPECT_EQ(label(in_place, "a", "x"), 7u);
  EXPECT_EQ(label(vf::compose(g, other), "c", "x"), 9u);
  EXPECT_EQ(vf::dumps(in_place.edge_attrs("a", "x")), R"({"w": 1})");
}

TEST(Graphs, RemoveNodeAndReconnect) {
  {
    DiGraph g = graph_of({{"a", "n"}, {"b", "n"}, {"n", "c"}});
    DiGraph& returned = vf::remove_node_and_reconnect(g, "n");
    EXPECT_EQ(&returned, &g);
    EXPECT_FALSE(g.has_node("n"));
    EXPECT_EQ(g.edges(), (std::vector<Edge>{{"a", "c"}, {"b", "c"}}));
  }
  {
    DiGraph g = graph_of({{"a", "n"}, {"n", "a"}});
    vf::remove_node_and_reconnect(g, "n");
    EXPECT_EQ(g.number_of_edges(), 0u); // no a -> a
  }
  {
    DiGraph g = graph_of({{"n", "c"}, {"n", "d"}});
    vf::remove_node_and_reconnect(g, "n");
    EXPECT_EQ(g.nodes(), (Names{"c", "d"}));
    EXPECT_EQ(g.number_of_edges(), 0u);
  }
  {
    // Without kinds: an existing edge keeps its attributes, a new one gets none.
    DiGraph g;
    g.add_edge("a", "c", Json::object({{"w", 1}}));
    g.add_edge("a", "n");
    g.add_edge("b", "n");
    g.add_edge("n", "c");
    vf::remove_node_and_reconnect(g, "n");
    EXPECT_EQ(vf::dumps(g.edge_attrs("a", "c")), R"({"w": 1})");
    EXPECT_EQ(vf::dumps(g.edge_attrs("b", "c")), "{}");
  }
  EXPECT_THROW(
      {
        DiGraph g = graph_of({{"a", "b"}});
        vf::remove_node_and_reconnect(g, "zzz");
      },
      vf::NodeNotFoundError);
}

TEST(Graphs, RemoveNodeAndReconnectMergesUsageKinds) {
  DiGraph g;
  g.add_edge("a", "n", kinds({"filter"}));
  g.add_edge("n", "c", kinds({"transform", "transform"}));
  g.add_edge("a", "c", kinds({"as_is"}));
  g.add_edge("b", "n", kinds({"as_is"}));
  vf::remove_node_and_reconnect(g, "n", true);
  EXPECT_EQ(ntype_of(g, "a", "c"), R"(["as_is", "filter", "transform"])");
  EXPECT_EQ(ntype_of(g, "b", "c"), R"(["as_is", "transform"])");

  // A joined edge without kinds stops the operation; the node stays.
  DiGraph missing;
  missing.add_edge("a", "n", kinds({"filter"}));
  missing.add_edge("n", "c");
  EXPECT_THROW(vf::remove_node_and_reconnect(missing, "n", true), vf::JsonKeyError);
  EXPECT_TRUE(missing.has_node("n"));
  // A node whose edges form no pair reads no kinds.
  DiGraph lonely = graph_of({{"n", "c"}});
  EXPECT_NO_THROW(vf::remove_node_and_reconnect(lonely, "n", true));
}

// Undirected: both lists are the neighbours, and the pair (b, a) finds the edge (a, b) made.
TEST(Graphs, RemoveNodeAndReconnectUndirected) {
  vf::Graph g;
  g.add_edge("a", "n", kinds({"as_is"}));
  g.add_edge("b", "n", kinds({"filter"}));
  g.add_edge("n", "c", kinds({"transform"}));
  g.add_edge("c", "d", kinds({"as_is"}));
  vf::Graph& returned = vf::remove_node_and_reconnect(g, "n", true);
  EXPECT_EQ(&returned, &g);
  EXPECT_FALSE(g.has_node("n"));
  EXPECT_EQ(g.edges(), (std::vector<Edge>{{"a", "b"}, {"a", "c"}, {"b", "c"}, {"c", "d"}}));
  EXPECT_TRUE(g.has_edge("b", "a"));
  EXPECT_EQ(vf::dumps(g.edge_attrs("b", "a").at("ntype")), R"(["as_is", "filter"])");
  EXPECT_EQ(vf::dumps(g.edge_attrs("c", "b").at("ntype")), R"(["filter", "transform"])");
  EXPECT_EQ(g.neighbors("c"), (Names{"d", "a", "b"}));

  // Without usage kinds: new edges are empty, an existing one keeps its attributes, a node
  // linked to itself adds no loop to its neighbours.
  vf::Graph plain;
  plain.add_edge("a", "n");
  plain.add_edge("n", "n");
  plain.add_edge("n", "b");
  plain.add_edge("a", "b", Json::object({{"w", 1}}));
  vf::remove_node_and_reconnect(plain, "n");
  EXPECT_EQ(plain.edges(), (std::vector<Edge>{{"a", "b"}}));
  EXPECT_EQ(vf::dumps(plain.edge_attrs("a", "b")), R"({"w": 1})");
  EXPECT_THROW(vf::remove_node_and_reconnect(plain, "zzz"), vf::NodeNotFoundError);
}

TEST(Graphs, ListUnionKeepsFirstOccurrence) {
  EXPECT_EQ(vf::dumps(vf::list_union(Json::array({"x", "x", "y"}), Json::array({"y", "z"}))),
            R"(["x", "y", "z"])");
  EXPECT_EQ(vf::dumps(vf::list_union(Json::array(), Json::array())), "[]");
}

TEST(Graphs, DepthLimitedNodesFindEverythingWithinTheLimit) {
  // s -> b is shorter than s -> a -> b: c lies within two edges of s.
  const DiGraph g = graph_of({{"s", "a"}, {"s", "b"}, {"a", "b"}, {"b", "c"}, {"c", "d"}});
  struct Case {
    std::optional<int> limit;
    Names expected;
  };
  const Case cases[] = {
      {1, {"s", "a", "b"}},
      {2, {"s", "a", "b", "c"}},
      {3, {"s", "a", "b", "c", "d"}},
      {std::nullopt, {"s", "a", "b", "c", "d"}},
      {0, {"s"}},
      {-1, {"s"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vf::depth_limited_nodes(g, "s", c.limit), c.expected)
        << (c.limit ? std::to_string(*c.limit) : "none");
  }
}

TEST(Graphs, LexicographicalTopologicalSort) {
  const DiGraph g = graph_of({{"m", "b"}, {"c", "b"}, {"b", "a"}, {"z", "y"}});
  EXPECT_EQ(vf::lexicographical_topological_sort(g), (Names{"c", "m", "b", "a", "z", "y"}));
  const DiGraph cyclic = graph_of({{"a", "b"}, {"b", "a"}, {"c", "a"}});
  EXPECT_THROW(vf::lexicographical_topological_sort(cyclic), vf::NotAcyclicError);
}

TEST(Graphs, FindCycle) {
  const DiGraph g =
      graph_of({{"x", "base.id"}, {"base.id", "joined.id"}, {"joined.id", "base.id"}});
  EXPECT_EQ(vf::find_cycle(g),
            (std::vector<Edge>{{"base.id", "joined.id"}, {"joined.id", "base.id"}}));
  EXPECT_EQ(vf::find_cycle(graph_of({{"a", "b"}, {"b", "b"}})), (std::vector<Edge>{{"b", "b"}}));
  // A node reached twice without a cycle (a diamond) is no cycle.
  EXPECT_THROW(vf::find_cycle(graph_of({{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}})),
               vf::NoCycleError);
}

TEST(Graphs, CopiesKeepNodeAndEdgeOrder) {
  DiGraph g;
  g.add_edge("c", "x", kinds({"as_is"}));
  g.add_edge("a", "x", kinds({"filter"}));
  g.add_edge("x", "y", kinds({"transform"}));

  const DiGraph r = vf::reverse(g);
  EXPECT_EQ(r.nodes(), (Names{"c", "x", "a", "y"}));
  EXPECT_EQ(r.edges(), (std::vector<Edge>{{"x", "c"}, {"x", "a"}, {"y", "x"}}));
  EXPECT_EQ(ntype_of(r, "x", "a"), R"(["filter"])");

  const DiGraph s = vf::subgraph(g, {"y", "x", "a", "nope"});
  EXPECT_EQ(s.nodes(), (Names{"x", "a", "y"}));
  EXPECT_EQ(s.edges(), (std::vector<Edge>{{"x", "y"}, {"a", "x"}}));

  // c and a fall together: the later edge in edge order supplies the attributes.
  const DiGraph l = vf::relabel(g, {{"c", "m"}, {"a", "m"}, {"y", "x"}});
  EXPECT_EQ(l.nodes(), (Names{"m", "x"}));
  EXPECT_EQ(ntype_of(l, "m", "x"), R"(["filter"])");
  EXPECT_TRUE(l.has_edge("x", "x"));

  DiGraph other;
  other.add_edge("x", "y", kinds({"as_is"}));
  other.add_edge("z", "c");
  const DiGraph comp = vf::compose(g, other);
  EXPECT_EQ(comp.nodes(), (Names{"c", "x", "a", "y", "z"}));
  EXPECT_EQ(ntype_of(comp, "x", "y"), R"(["as_is"])");
  EXPECT_EQ(comp.number_of_edges(), 4u);
  DiGraph in_place = g;
  vf::compose_into(in_place, other);
  EXPECT_EQ(vf::dumps(vf::node_link_data(in_place)), vf::dumps(vf::node_link_data(comp)));

  EXPECT_EQ(vf::descendants(g, "c"), (Names{"x", "y"}));
  EXPECT_EQ(vf::sort_graph_alphabetically(g).nodes(), (Names{"a", "c", "x", "y"}));
}

TEST(Graphs, NodeLinkData) {
  DiGraph g;
  g.add_node("lone");
  g.add_edge("up.id", "down.id", kinds({"as_is"}));
  EXPECT_EQ(vf::dumps(vf::node_link_data(g)),
            R"({"directed": true, "multigraph": false, "graph": {}, "nodes": [{"id": "lone"}, )"
            R"({"id": "up.id"}, {"id": "down.id"}], "links": [{"ntype": ["as_is"], )"
            R"("source": "up.id", "target": "down.id"}]})");
  EXPECT_EQ(vf::dumps(vf::node_link_data(DiGraph{})),
            R"({"directed": true, "multigraph": false, "graph": {}, "nodes": [], "links": []})");
}

TEST(Graphs, FilterAndApplyLabelToDescendants) {
  DiGraph g;
  g.add_edge("x", "y", Json::object({{"k", "v"}}));
  g.add_edge("y", "z");
  g.add_edge("z", "w");
  g.add_edge("y", "w");
  g.add_edge("other", "q");
  const DiGraph out = vf::filter_and_apply_label_to_descendants(g, {"x"}, "k");
  EXPECT_FALSE(out.has_node("other"));
  EXPECT_EQ(vf::dumps(out.edge_attrs("y", "z")), R"({"k": "v"})");
  EXPECT_EQ(vf::dumps(out.edge_attrs("z", "w")), R"({"k": "v"})");
  EXPECT_EQ(vf::dumps(out.edge_attrs("y", "w")), "{}");
  for (const char* n : {"y", "z", "w"})
    EXPECT_EQ(vf::dumps(out.node_attrs(n)), R"({"k": "v"})");
  EXPECT_EQ(vf::dumps(g.edge_attrs("y", "z")), "{}"); // the original is untouched
  EXPECT_THROW(vf::filter_and_apply_label_to_descendants(g, {"nope"}, "k"), vf::NodeNotFoundError);
}
