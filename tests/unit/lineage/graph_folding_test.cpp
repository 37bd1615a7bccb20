/*
 * Tests that folding a model's column graph removes intermediate columns and joins the kinds met
 * along each path through them into one edge between relation columns, whose names hold the
 * "_____" marker. Graphs are built with link, which turns kind texts into an edge label, and read
 * back with edges_of and kinds_of. fold_intermediate_columns works in place on one graph.
 * fold_model_graph folds a model's graph into a shared column graph, optionally through a
 * LineageFilter. A falsy result means success; a cycle among intermediate columns gives an error
 * that can be written as a record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "edge_lines.hpp"
#include "foundation/graphs.hpp"
#include "lineage/column_graph.hpp"
#include "lineage/graph_folding.hpp"

using vellumark::foundation::DBTDialect;
using vellumark::foundation::DiGraph;
using vellumark::foundation::Json;
using vellumark::foundation::JsonArray;
using vellumark::lineage::cycle_message;
using vellumark::lineage::fold_intermediate_columns;
using vellumark::lineage::fold_model_graph;
using vellumark::lineage::LineageFilter;
using vellumark::lineage::ModelFolding;
using vellumark::lineage::testing::kind_texts;
using vellumark::lineage::testing::kinds_from;

namespace {

// kinds_from drops texts that match no known kind, and linking an existing pair again replaces its
// kinds instead of adding to them.
void link(DiGraph& g, const std::string& from, const std::string& to,
          std::initializer_list<std::string_view> kinds) {
  vellumark::lineage::testing::add_kinds_edge(g, from, to, kinds_from(kinds));
}

// Returns the kinds as a set, so comparisons ignore their order; a missing edge throws
// EdgeNotFoundError, which fails the test.
std::set<std::string> kinds_of(const DiGraph& g, const std::string& from, const std::string& to) {
  const auto texts = kind_texts(vellumark::lineage::testing::edge_kinds(g, from, to));
  return {texts.begin(), texts.end()};
}

// "a>b b>c" in edge order.
std::string edges_of(const DiGraph& g) {
  // Pairs are joined in the order g.edges() yields them, so a test using this also pins the edge
  // order.
  std::string out;
  for (const auto& [u, v] : g.edges())
    out += (out.empty() ? "" : " ") + u + ">" + v;
  return out;
}

} // namespace

TEST(FoldIntermediateColumns, MergesKindsAlongEveryPath) {
  // m_____out.total reads CTE column c1 as is; c1 transforms c2; c2 is filtered by a table
  // column. A second path through another CTE column adds group_by.
  DiGraph g;
  link(g, "m_____out.total", "c1.x", {"as_is"});
  link(g, "c1.x", "c2.y", {"transform"});
  link(g, "c2.y", "src_____orders.amount", {"filter"});
  link(g, "m_____out.total", "c3.z", {"transform"});
  link(g, "c3.z", "src_____orders.amount", {"group_by"});
  // Both paths end at the same relation column, so they collapse into one edge: as_is and filter
  // come from the first path, transform and group_by from the second, and the CTE columns c1, c2
  // and c3 disappear.
  ASSERT_FALSE(fold_intermediate_columns(g));
  EXPECT_EQ(edges_of(g), "m_____out.total>src_____orders.amount");
  EXPECT_EQ(kinds_of(g, "m_____out.total", "src_____orders.amount"),
            (std::set<std::string>{"as_is", "transform", "filter", "group_by"}));
}

// The written "ntype" lists keep the order in which kinds were first met: the existing edge's
// kinds, then those of the path into the folded column, then those out of it.
TEST(FoldIntermediateColumns, KindsKeepTheOrderFirstMet) {
  DiGraph g;
  link(g, "m_____out.a", "src_____t.a", {"filter"});
  link(g, "m_____out.a", "cte.a", {"transform", "filter"});
  link(g, "cte.a", "src_____t.a", {"group_by", "as_is", "transform"});
  link(g, "m_____out.b", "cte.a", {"join_key"});
  ASSERT_FALSE(fold_intermediate_columns(g));
  // For m_____out.a: filter comes from the existing edge, transform from the path in (its filter
  // is already there), then group_by and as_is from the path out (its transform is already there).
  EXPECT_EQ(kind_texts(vellumark::lineage::testing::edge_kinds(g, "m_____out.a", "src_____t.a")),
            (std::vector<std::string>{"filter", "transform", "group_by", "as_is"}));
  // m_____out.b had no direct edge, so its list starts with join_key and then takes the three
  // kinds out of cte.a in their order.
  EXPECT_EQ(kind_texts(vellumark::lineage::testing::edge_kinds(g, "m_____out.b", "src_____t.a")),
            (std::vector<std::string>{"join_key", "group_by", "as_is", "transform"}));
  // A filter keeps the admitted kinds in the same order.
  DiGraph col_graph;
  // g is already folded here; the filter drops group_by, and the kept kinds stay in their
  // first-met order, not in the order the filter lists them.
  ASSERT_FALSE(fold_model_graph(
      g, col_graph,
      ModelFolding{"m_____out",
                   "model.m",
                   DBTDialect::DUCKDB,
                   {},
                   LineageFilter(std::vector<std::string>{"transform", "join_key", "as_is"})}));
  EXPECT_EQ(
      kind_texts(vellumark::lineage::testing::edge_kinds(col_graph, "m_____out.b", "src_____t.a")),
      (std::vector<std::string>{"join_key", "as_is", "transform"}));
}

TEST(FoldIntermediateColumns, NodeClasses) {
  DiGraph g;
  // An unqualified column ends every path through it.
  link(g, "m_____out.a", "loose", {"as_is"});
  link(g, "loose", "src_____t.a", {"as_is"});
  // Intermediate columns among themselves leave no trace.
  link(g, "cte.p", "cte.q", {"as_is"});
  // The marker only in the column part still counts as a relation column.
  link(g, "m_____out.b", "cte.odd_____name", {"as_is"});
  link(g, "m_____out.c", "cte.r", {"transform"});
  link(g, "cte.r", "src_____t.r", {"as_is"});
  // loose and its edges vanish without linking m_____out.a to src_____t.a; cte.p goes because
  // neither end of its edge is a relation column; cte.odd_____name stays as an endpoint; cte.r
  // folds into a direct edge.
  ASSERT_FALSE(fold_intermediate_columns(g));
  EXPECT_EQ(edges_of(g), "m_____out.b>cte.odd_____name m_____out.c>src_____t.r");
  EXPECT_FALSE(g.has_node("loose"));
  EXPECT_FALSE(g.has_node("cte.p"));
  EXPECT_TRUE(g.has_node("m_____out.a")); // kept, without edges
  EXPECT_TRUE(g.has_node("src_____t.a"));
}

TEST(FoldIntermediateColumns, CycleThroughRelationColumnsIsNoError) {
  DiGraph g;
  link(g, "a_____t.x", "b_____t.x", {"as_is"});
  link(g, "b_____t.x", "a_____t.x", {"as_is"});
  // Only cycles through intermediate columns are errors; a cycle between relation columns is left
  // alone, with both edges kept.
  EXPECT_FALSE(fold_intermediate_columns(g));
  EXPECT_EQ(g.number_of_edges(), 2u);
}

TEST(FoldModelGraph, CycleBecomesRecordAndAddsNothing) {
  DiGraph col_graph;
  link(col_graph, "x_____t.a", "y_____t.a", {"as_is"});
  DiGraph g;
  link(g, "m_____t.id", "base.id", {"as_is"});
  link(g, "base.id", "joined.id", {"join_key"});
  link(g, "joined.id", "base.id", {"as_is"});
  // base.id and joined.id point at each other, a cycle among intermediate columns, so folding
  // fails.
  const auto error = fold_model_graph(
      g, col_graph,
      ModelFolding{"m_____t", "model.shop.m", DBTDialect::DUCKDB, "select 1\n\nfrom x", {}});
  ASSERT_TRUE(error);
  // col_graph held two nodes beforehand and still holds exactly two, so a failing model adds
  // nothing to it.
  EXPECT_EQ(col_graph.number_of_nodes(), 2u);
  const Json record = error->to_dict();
  // The model as the project names it, not its placeholder.
  EXPECT_EQ(record.at("node_id").as_string(), "model.shop.m");
  EXPECT_EQ(record.at("type").as_string(), "CycleError");
  EXPECT_EQ(record.at("dialect").as_string(), "duckdb");
  const std::string msg = record.at("msg").str();
  // The cycle may be reported starting from either of its edges, so both orders are accepted.
  EXPECT_TRUE(msg == "Cycle detected: [('base.id', 'joined.id'), ('joined.id', 'base.id')]" ||
              msg == "Cycle detected: [('joined.id', 'base.id'), ('base.id', 'joined.id')]")
      << msg;
  // The empty line in the model's sql is not kept in the record's context.
  EXPECT_EQ(record.at("context").at("sql").as_string(), "select 1\nfrom x");
  EXPECT_EQ(record.at("context").at("adj_rules").as_string(), "[]");
}

TEST(FoldModelGraph, ComposesInModelOrder) {
  DiGraph col_graph;
  DiGraph first;
  link(first, "b_____m.x", "cte.x", {"as_is"});
  link(first, "cte.x", "a_____m.x", {"filter"});
  // Models are folded into one col_graph in turn; relation columns are never folded, so b_____m.x
  // keeps its edge to a_____m.x even after a_____m.x gains an upstream edge.
  ASSERT_FALSE(fold_model_graph(first, col_graph,
                                ModelFolding{"b_____m", "model.b", DBTDialect::DUCKDB, {}, {}}));
  DiGraph second;
  link(second, "a_____m.x", "s_____src.x", {"as_is"});
  link(second, "a_____m.y", "s_____src.y", {"transform"});
  ASSERT_FALSE(fold_model_graph(second, col_graph,
                                ModelFolding{"a_____m", "model.a", DBTDialect::DUCKDB, {}, {}}));
  // Nodes come out in the order first added: the first model's, then the second model's new ones,
  // with a_____m.x not added twice.
  const auto nodes = col_graph.nodes();
  EXPECT_EQ(nodes, (std::vector<std::string>{"b_____m.x", "a_____m.x", "s_____src.x", "a_____m.y",
                                             "s_____src.y"}));
  // cte.x folds away, joining as_is and filter on the edge between the two models' columns.
  EXPECT_EQ(kinds_of(col_graph, "b_____m.x", "a_____m.x"),
            (std::set<std::string>{"as_is", "filter"}));
}

// The filter applies to what folding leaves: a kind met anywhere on a path through a CTE
// counts, and only admitted kinds stay on an edge.
TEST(FoldModelGraph, FilterKeepsAdmittedKindsOfFoldedPaths) {
  using Words = std::vector<std::string>;
  // Each case folds the same graph with another filter: words lists the admitted kinds, empty
  // meaning no filter, and edges holds the expected lines in edge order.
  struct Case {
    const char* name;
    Words words;
    std::vector<std::string> edges; // "tail > head: kinds"
  } cases[] = {
      {"no filter",
       {},
       {"m_____t.id > s_____t.id: as_is,join_key", "m_____t.n > s_____t.n: transform"}},
      {"join keys through a CTE", {"join_key"}, {"m_____t.id > s_____t.id: join_key"}},
      {"as is", {"as_is"}, {"m_____t.id > s_____t.id: as_is"}},
      {"a kind no edge has", {"having"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiGraph g;
    // m_____t.id reaches s_____t.id only through cte.id, so its folded edge carries as_is and
    // join_key; m_____t.n has a direct transform edge.
    link(g, "m_____t.id", "cte.id", {"as_is"});
    link(g, "cte.id", "s_____t.id", {"join_key"});
    link(g, "m_____t.n", "s_____t.n", {"transform"});
    DiGraph col_graph;
    ASSERT_FALSE(fold_model_graph(
        g, col_graph,
        ModelFolding{"m_____t", "model.m", DBTDialect::DUCKDB, {}, LineageFilter(c.words)}));
    std::vector<std::string> edges;
    for (const auto& [u, v] : col_graph.edges()) {
      const auto kinds = kinds_of(col_graph, u, v);
      std::string line = u + " > " + v + ": ";
      for (const auto& k : kinds)
        line += (line.back() == ' ' ? "" : ",") + k;
      edges.push_back(line);
    }
    // Admitting only having keeps no edge, so that case ends with no edges and, by the check
    // below, no nodes.
    EXPECT_EQ(edges, c.edges);
    // Columns left without any edge are not kept.
    EXPECT_EQ(col_graph.number_of_nodes(), 2 * c.edges.size());
  }
}

// Cycle edges are written as a bracketed list of quoted pairs. A name holding a single quote is
// wrapped in double quotes; one holding both quote kinds stays in single quotes with the single
// quote escaped; a backslash is doubled and a tab written as \t; other non-ASCII bytes pass
// through unchanged; a one-edge cycle gives a single pair.
TEST(CycleMessage, QuotesAwkwardNames) {
  struct Case {
    std::vector<vellumark::foundation::Edge> cycle;
    const char* message;
  } cases[] = {
      {{{"o'neil.id", "b.id"}, {"b.id", "o'neil.id"}},
       "Cycle detected: [(\"o'neil.id\", 'b.id'), ('b.id', \"o'neil.id\")]"},
      {{{"a'\"b.c", "x.y"}, {"x.y", "a'\"b.c"}},
       "Cycle detected: [('a\\'\"b.c', 'x.y'), ('x.y', 'a\\'\"b.c')]"},
      {{{"t\\n.c\td", "t.c"}, {"t.c", "t\\n.c\td"}},
       "Cycle detected: [('t\\\\n.c\\td', 't.c'), ('t.c', 't\\\\n.c\\td')]"},
      {{{"caf\xc3\xa9.x", "caf\xc3\xa9.x"}},
       "Cycle detected: [('caf\xc3\xa9.x', 'caf\xc3\xa9.x')]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cycle_message(c.cycle), c.message);
}
