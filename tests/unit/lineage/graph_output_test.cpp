/*
 * Tests that the folded column graph and the table graph are written as node-link JSON under the
 * project's node ids. Column names inside use placeholders such as MART_____ORDERS:
 * find_replace_dict maps qualified table names to placeholders, node_lookup maps node ids to
 * qualified names, and revert_names follows that chain back, lowering the column part.
 * write_lineage_graphs reverses each edge so the source is upstream, merges columns whose reverted
 * names coincide, and adds catalog columns from the schema for tables in table_dag_with_parents.
 */
#include <gtest/gtest.h>

#include "edge_lines.hpp"
#include "foundation/graphs.hpp"
#include "foundation/json_writer.hpp"
#include "lineage/column_graph.hpp"
#include "lineage/graph_output.hpp"

using vellumark::foundation::DiGraph;
using vellumark::foundation::dumps;
using vellumark::foundation::Json;
using vellumark::foundation::JsonArray;
using vellumark::lineage::LineageNames;
using vellumark::lineage::revert_names;
using vellumark::lineage::TextPairs;
using vellumark::lineage::write_lineage_graphs;

namespace {

// Adds an edge with a single kind; a second call for the same pair replaces its kinds.
void link(DiGraph& g, const std::string& from, const std::string& to, const char* kind) {
  vellumark::lineage::testing::add_kinds_edge(g, from, to,
                                              vellumark::lineage::testing::kinds_from({kind}));
}

} // namespace

TEST(RevertNames, TurnsPlaceholdersIntoNodeIds) {
  // P leads to R and then to a node id through lookup; S leads to a relation lookup lacks, so a
  // name starting with S keeps its first part unreplaced.
  const std::unordered_map<std::string, std::string> find_replace{{"P", "R"}, {"S", "unknown"}};
  const std::unordered_map<std::string, std::string> lookup{{"R", "model.shop.orders"}};
  struct Case {
    std::string name;
    bool lower;
    std::string expected;
  } cases[] = {
      {"P.Order_ID", true, "model.shop.orders.order_id"},
      {"P.A.B", true, "model.shop.orders.A.b"}, // only the last part is lowered
      {"Q.Amount", true, "Q.amount"},           // no placeholder: lowered all the same
      {"S.Amount", true, "S.amount"},           // relation without node id
      {"P.Order_ID", false, "model.shop.orders.Order_ID"},
      {"P", true, "model.shop.orders"}, // one part: replaced, then lowered
      {"LONE", true, "lone"},
      {"P..X", true, "model.shop.orders..x"}, // adjacent dots keep an empty part
      {"x.P.Y", true, "x.P.y"},               // never a part other than the first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(revert_names({c.name}, find_replace, lookup, c.lower),
              std::vector<std::string>{c.expected})
        << c.name;
  }
  // An empty list gives an empty result; this call leaves lower at its default.
  EXPECT_TRUE(revert_names({}, find_replace, lookup).empty());
}

// A Snowflake-like request: upper-case placeholders and columns inside, lower-case columns out.
TEST(WriteLineageGraphs, CatalogColumnsRenamingReversalAndLinkOrder) {
  // Only tables that are nodes here count: model.shop.other is absent, so STG_____OTHER keeps its
  // placeholder in the output and its catalog column Y is not written.
  DiGraph table_dag_with_parents;
  table_dag_with_parents.add_edge("model.shop.orders", "model.shop.payments");
  const TextPairs find_replace_dict{{"DB.MART.ORDERS", "MART_____ORDERS"},
                                    {"DB.STG.PAYMENTS", "STG_____PAYMENTS"},
                                    {"DB.STG.OTHER", "STG_____OTHER"}};
  const TextPairs node_lookup{{"model.shop.orders", "DB.MART.ORDERS"},
                              {"model.shop.payments", "DB.STG.PAYMENTS"},
                              {"model.shop.other", "DB.STG.OTHER"}};
  // Schema keys are placeholders; columns of counted tables that have no edge, NOTE and PAID,
  // still become output nodes with lowered names.
  const vellumark::sql::SchemaMapping schema{
      {"MART_____ORDERS", {{"ID", "INT"}, {"AMOUNT", "NUMBER"}, {"NOTE", "TEXT"}, {"A.B", "INT"}}},
      {"STG_____PAYMENTS", {{"ORDER_ID", "INT"}, {"AMOUNT", "NUMBER"}, {"PAID", "BOOLEAN"}}},
      {"STG_____OTHER", {{"X", "INT"}, {"Y", "INT"}}}};

  DiGraph col_graph; // folded: downstream -> upstream
  link(col_graph, "MART_____ORDERS.AMOUNT", "STG_____PAYMENTS.AMOUNT", "as_is");
  link(col_graph, "MART_____ORDERS.AMOUNT", "STG_____OTHER.X", "filter");
  link(col_graph, "MART_____ORDERS.ID", "STG_____PAYMENTS.ORDER_ID", "transform");
  // The same column spelt in another case: one output node, the later edge's kinds.
  link(col_graph, "MART_____ORDERS.id", "STG_____PAYMENTS.ORDER_ID", "join_key");
  // Added last, yet listed by node order under its upstream column.
  link(col_graph, "MART_____ORDERS.AMOUNT", "STG_____PAYMENTS.ORDER_ID", "transform");

  const auto out = write_lineage_graphs(
      col_graph, LineageNames{table_dag_with_parents, schema, find_replace_dict, node_lookup});
  // Links run upstream to downstream: the edge MART_____ORDERS.AMOUNT -> STG_____PAYMENTS.AMOUNT
  // is written with source model.shop.payments.amount. ID and id both become model.shop.orders.id,
  // so only the join_key link survives for it.
  EXPECT_EQ(out.col_graph_out.text(),
            R"({"directed": true, "multigraph": false, "graph": {}, "nodes": [)"
            R"({"id": "model.shop.orders.amount"}, {"id": "model.shop.payments.amount"}, )"
            R"({"id": "STG_____OTHER.x"}, {"id": "model.shop.orders.id"}, )"
            R"({"id": "model.shop.payments.order_id"}, {"id": "model.shop.orders.note"}, )"
            R"({"id": "model.shop.payments.paid"}], "links": [)"
            R"({"ntype": ["as_is"], "source": "model.shop.payments.amount", )"
            R"("target": "model.shop.orders.amount"}, )"
            R"({"ntype": ["filter"], "source": "STG_____OTHER.x", )"
            R"("target": "model.shop.orders.amount"}, )"
            R"({"ntype": ["transform"], "source": "model.shop.payments.order_id", )"
            R"("target": "model.shop.orders.amount"}, )"
            R"({"ntype": ["join_key"], "source": "model.shop.payments.order_id", )"
            R"("target": "model.shop.orders.id"}]})");
  // The table graph is reversed the same way: the DAG edge orders -> payments is written with
  // payments as source.
  EXPECT_EQ(dumps(out.table_graph_out),
            R"({"directed": true, "multigraph": false, "graph": {}, "nodes": [)"
            R"({"id": "model.shop.orders"}, {"id": "model.shop.payments"}], "links": [)"
            R"({"source": "model.shop.payments", "target": "model.shop.orders"}]})");
}

TEST(WriteLineageGraphs, EmptyRequestAndCatalogOnly) {
  const std::string empty =
      R"({"directed": true, "multigraph": false, "graph": {}, "nodes": [], "links": []})";
  {
    DiGraph col_graph;
    // With an empty column graph and no names, both outputs are graphs with no nodes and no links.
    const auto out = write_lineage_graphs(col_graph, LineageNames{DiGraph(), {}, {}, {}});
    EXPECT_EQ(out.col_graph_out.text(), empty);
    EXPECT_EQ(dumps(out.table_graph_out), empty);
  }
  // No model analysed: the eligible tables' catalog columns alone.
  DiGraph table_dag_with_parents;
  table_dag_with_parents.add_node("model.p.a");
  DiGraph col_graph;
  // model.p.a is the only table node, so only s_____a's column x is written; model.p.b is in
  // node_lookup but absent from the DAG, so y is left out.
  const auto out = write_lineage_graphs(
      col_graph, LineageNames{table_dag_with_parents,
                              {{"s_____a", {{"x", "int"}}}, {"s_____b", {{"y", "int"}}}},
                              {{"s.a", "s_____a"}, {"s.b", "s_____b"}},
                              {{"model.p.a", "s.a"}, {"model.p.b", "s.b"}}});
  EXPECT_EQ(out.col_graph_out.text(),
            R"({"directed": true, "multigraph": false, "graph": {}, "nodes": [)"
            R"({"id": "model.p.a.x"}], "links": []})");
}
