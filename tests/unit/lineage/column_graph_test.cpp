/*
 * Checks the column-level lineage graph built from parsed SQL: each edge runs from a model output
 * column to a source column it reads, labelled with usage kinds such as as_is, transform, filter
 * and join_key. Helpers parse a statement, qualify it against a fixed placeholder schema, split it
 * into model sources, rewrite aliases and build the graph, optionally folding intermediate columns
 * away. Raw-graph tests check edge order and kinds. Table-driven tests compare sorted, folded edge
 * lines across dialects, filter words, pivots and long union chains. Direct tests cover
 * add_column_edge merging and self-edge skipping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "../sql_qualify/helpers.hpp"
#include "edge_lines.hpp"
#include "foundation/graphs.hpp"
#include "lineage/column_graph.hpp"
#include "lineage/graph_folding.hpp"
#include "lineage/model_sources.hpp"
#include "sql/syntax/parser.hpp"

using vellumark::foundation::DiGraph;
using vellumark::lineage::add_column_edge;
using vellumark::lineage::build_column_graph;
using vellumark::lineage::fold_intermediate_columns;
using vellumark::lineage::LineageFilter;
using vellumark::lineage::model_sources;
using vellumark::lineage::rewrite_aliases;
using vellumark::lineage::testing::edge_lines;
using vellumark::lineage::testing::kind_texts;
using vellumark::lineage::testing::kinds_from;
using vellumark::sql::Dialect;
using vellumark::sql::SchemaMapping;

namespace {

// Lower-case model placeholder used in the expected edge lines of every dialect except Snowflake,
// where build swaps in the upper-case form.
const std::string MODEL = "mart_____model";

// Relations named by placeholders, as the lineage rewrites them before parsing.
SchemaMapping placeholder_schema() {
  // Each relation maps to its column names and types. Qualification uses this to expand stars and
  // resolve unqualified columns, which is why "select * from stg_____customers" yields two edges
  // while raw_____events, absent here, yields none from an unqualified star.
  return {
      {"stg_____orders",
       {{"order_id", "INT"},
        {"customer_id", "INT"},
        {"amount", "DECIMAL"},
        {"status", "TEXT"},
        {"ordered_at", "DATE"}}},
      {"stg_____customers", {{"customer_id", "INT"}, {"name", "TEXT"}}},
      {"stg_____payments", {{"payment_id", "INT"}, {"order_id", "INT"}, {"amount", "DECIMAL"}}}};
}

// Result of build: the graph plus the parse tree it came from, owned by the same value so the tree
// lives as long as the caller keeps the result.
struct Built {
  std::unique_ptr<vellumark::sql::Tree> tree;
  DiGraph graph;
};

// Runs the full pipeline on one statement. The filter is passed straight to LineageFilter;
// std::nullopt and an empty list both keep every kind, as the FilterWords cases show.
Built build(const std::string& text, Dialect dialect,
            const std::optional<std::vector<std::string>>& filter = std::nullopt) {
  Built b;
  b.tree = vellumark::sql::parse_one(text, dialect);
  // Qualification runs on the tree's root with the placeholder schema, and model_sources then
  // reads the qualified root rather than the raw parse.
  auto* root = vellumark::sql::qualify_query(b.tree->root(), dialect, placeholder_schema(),
                                             vellumark::sql::testing::lineage_options());
  // Snowflake analyses carry upper-case names, so the model name is upper-cased to match, as in
  // the MART_____MODEL expected lines.
  const std::string model = dialect == Dialect::Snowflake ? "MART_____MODEL" : MODEL;
  auto sources = model_sources(root, model);
  // Aliases are rewritten on the sources before the graph is built, so edges name relations such
  // as stg_____orders rather than aliases such as o or c.
  rewrite_aliases(sources);
  b.graph = build_column_graph(sources, LineageFilter(filter), dialect);
  return b;
}

// Builds and folds a statement, then returns its edge lines sorted so cases can compare them
// without depending on insertion order.
std::vector<std::string>
folded_lines(const std::string& text, Dialect dialect,
             const std::optional<std::vector<std::string>>& filter = std::nullopt) {
  Built b = build(text, dialect, filter);
  // Folding runs on the built graph before its edges are printed, so the folded expected lines
  // link model columns straight to source columns with no CTE columns between them.
  EXPECT_FALSE(fold_intermediate_columns(b.graph));
  auto lines = edge_lines(b.graph);
  std::sort(lines.begin(), lines.end());
  return lines;
}

using Lines = std::vector<std::string>;

} // namespace

// Checks the unfolded graph in insertion order: for each output column, its own read comes first,
// then the WHERE column, then both join keys.
TEST(ColumnGraph, RawGraphOrderAndKinds) {
  const Built b = build("select o.order_id, upper(c.name) as name from stg_____orders as o "
                        "join stg_____customers as c on o.customer_id = c.customer_id "
                        "where o.status = 'done'",
                        Dialect::DuckDB);
  // Both outputs receive the same filter and join_key edges, because a WHERE or ON column affects
  // every row and so every output column, not just the one that names it.
  EXPECT_EQ(edge_lines(b.graph),
            (Lines{
                "mart_____model.order_id > stg_____orders.order_id: as_is",
                "mart_____model.order_id > stg_____orders.status: filter",
                "mart_____model.order_id > stg_____orders.customer_id: join_key",
                "mart_____model.order_id > stg_____customers.customer_id: join_key",
                "mart_____model.name > stg_____customers.name: transform",
                "mart_____model.name > stg_____orders.status: filter",
                "mart_____model.name > stg_____orders.customer_id: join_key",
                "mart_____model.name > stg_____customers.customer_id: join_key",
            }));
  // The first node is the first output column, so nodes are created in select-list order starting
  // from the model side.
  EXPECT_EQ(b.graph.nodes().front(), "mart_____model.order_id");
}

// Each case runs in one dialect and lists the sorted edges left after folding. Where a column
// passes through CTEs, the kinds along the path are merged into one comma-separated list. For
// example, total reads base.amount through sum (transform), and base.amount reads
// stg_____orders.amount as is, giving as_is,transform.
TEST(ColumnGraph, FoldedModelsPerDialect) {
  struct Case {
    const char* name;
    Dialect dialect;
    std::string sql;
    Lines expected;
  } cases[] = {
      {"CTE chain",
       Dialect::DuckDB,
       "with base as (select order_id, amount from stg_____orders where status = 'done'), "
       "agg as (select order_id, sum(amount) as total from base group by order_id) "
       "select agg.order_id, agg.total from agg",
       {"mart_____model.order_id > stg_____orders.order_id: as_is,group_by",
        "mart_____model.order_id > stg_____orders.status: as_is,filter,group_by",
        "mart_____model.total > stg_____orders.amount: as_is,transform",
        "mart_____model.total > stg_____orders.order_id: as_is,group_by",
        "mart_____model.total > stg_____orders.status: as_is,filter,group_by,transform"}},
      // Every branch counts, and each names its columns by the union's (first branch's) names.
      {"union of three branches",
       Dialect::Postgres,
       "select order_id, amount from stg_____orders union all "
       "select order_id, amount from stg_____payments union all "
       "select customer_id, 0 from stg_____customers",
       {"mart_____model.amount > stg_____orders.amount: as_is",
        "mart_____model.amount > stg_____payments.amount: as_is",
        "mart_____model.order_id > stg_____customers.customer_id: as_is",
        "mart_____model.order_id > stg_____orders.order_id: as_is",
        "mart_____model.order_id > stg_____payments.order_id: as_is"}},
      // Matched by name: each output reads the same-named column of every branch, and a
      // column the name list or the side word leaves out reaches no output.
      {"union by name with a name list",
       Dialect::BigQuery,
       "select order_id, amount, status from stg_____orders full union all by name "
       "on (amount, order_id) select amount, payment_id, order_id from stg_____payments",
       {"mart_____model.amount > stg_____orders.amount: as_is",
        "mart_____model.amount > stg_____payments.amount: as_is",
        "mart_____model.order_id > stg_____orders.order_id: as_is",
        "mart_____model.order_id > stg_____payments.order_id: as_is"}},
      {"inner corresponding in a CTE",
       Dialect::BigQuery,
       "with u as (select order_id, status from stg_____orders inner union all corresponding "
       "select payment_id, order_id from stg_____payments) select * from u",
       {"mart_____model.order_id > stg_____orders.order_id: as_is",
        "mart_____model.order_id > stg_____payments.order_id: as_is"}},
      // A union in a CTE splits the CTE; one under IN is only a filter of the main query.
      {"unions in a CTE and under IN",
       Dialect::Redshift,
       "with u as (select order_id from stg_____orders union "
       "select order_id from stg_____payments) "
       "select u.order_id from u where u.order_id in "
       "(select customer_id from stg_____customers union select order_id from stg_____payments)",
       {"mart_____model.order_id > stg_____customers.customer_id: filter",
        "mart_____model.order_id > stg_____orders.order_id: as_is,filter",
        "mart_____model.order_id > stg_____payments.order_id: as_is,filter"}},
      {"join with USING",
       Dialect::Redshift,
       "select o.order_id, c.name from stg_____orders as o "
       "join stg_____customers as c using (customer_id)",
       {"mart_____model.name > stg_____customers.customer_id: join_key",
        "mart_____model.name > stg_____customers.name: as_is",
        "mart_____model.name > stg_____orders.customer_id: join_key",
        "mart_____model.order_id > stg_____customers.customer_id: join_key",
        "mart_____model.order_id > stg_____orders.customer_id: join_key",
        "mart_____model.order_id > stg_____orders.order_id: as_is"}},
      {"star over a known source",
       Dialect::Databricks,
       "select * from stg_____customers",
       {"mart_____model.customer_id > stg_____customers.customer_id: as_is",
        "mart_____model.name > stg_____customers.name: as_is"}},
      {"star over an unknown source",
       Dialect::Databricks,
       "select * from raw_____events",
       {}}, // an unqualified star reads no column
      {"qualified star over an unknown source",
       Dialect::Databricks,
       "select e.* from raw_____events as e",
       {"mart_____model.* > raw_____events.*: transform"}},
      {"window functions and a named window",
       Dialect::BigQuery,
       "select order_id, row_number() over w as rn, "
       "sum(amount) over (partition by status order by ordered_at) as running "
       "from stg_____orders window w as (partition by customer_id order by ordered_at)",
       {"mart_____model.order_id > stg_____orders.order_id: as_is",
        "mart_____model.rn > stg_____orders.customer_id: transform",
        "mart_____model.rn > stg_____orders.ordered_at: transform",
        "mart_____model.running > stg_____orders.amount: transform",
        "mart_____model.running > stg_____orders.ordered_at: transform",
        "mart_____model.running > stg_____orders.status: transform"}},
      // A view outside the project, written with its whole path, is one more source: the
      // project's relations keep their edges.
      {"INFORMATION_SCHEMA view beside a relation",
       Dialect::BigQuery,
       "select o.order_id, c.column_name from stg_____orders as o "
       "join proj.`region-us`.INFORMATION_SCHEMA.COLUMNS as c on c.table_name = o.status",
       {"mart_____model.column_name > stg_____orders.status: join_key",
        "mart_____model.order_id > stg_____orders.order_id: as_is",
        "mart_____model.order_id > stg_____orders.status: join_key"}},
      // Upper-case names inside a Snowflake analysis, read through aliases.
      {"CTE read through aliases",
       Dialect::Snowflake,
       "with d as (select o.order_id as id, o.amount * 2 as doubled from stg_____orders as o) "
       "select x.id, x.doubled from d as x",
       {"MART_____MODEL.DOUBLED > STG_____ORDERS.AMOUNT: as_is,transform",
        "MART_____MODEL.ID > STG_____ORDERS.ORDER_ID: as_is"}},
      // A measure reads the input columns its expression names, whatever symbol qualifies
      // them; the partition (or, for all rows, every input) column passes through.
      {"MATCH_RECOGNIZE measures, one row per match",
       Dialect::Snowflake,
       "select m.customer_id, m.bottom, m.n from stg_____orders match_recognize (partition by "
       "customer_id order by ordered_at measures last(down.amount) as bottom, count(*) as n "
       "pattern (down+) define down as amount < prev(amount)) as m where m.bottom > 0",
       {"MART_____MODEL.BOTTOM > STG_____ORDERS.AMOUNT: filter,transform",
        "MART_____MODEL.CUSTOMER_ID > STG_____ORDERS.AMOUNT: filter",
        "MART_____MODEL.CUSTOMER_ID > STG_____ORDERS.CUSTOMER_ID: as_is",
        "MART_____MODEL.N > STG_____ORDERS.AMOUNT: filter"}},
      {"MATCH_RECOGNIZE over a CTE",
       Dialect::Snowflake,
       "with c as (select customer_id, ordered_at, amount * 2 as doubled from stg_____orders) "
       "select m.top from c match_recognize (partition by customer_id order by ordered_at "
       "measures max(up.doubled) as top pattern (up+) define up as doubled > 0) as m",
       {"MART_____MODEL.TOP > STG_____ORDERS.AMOUNT: transform"}},
      {"MATCH_RECOGNIZE measures, all rows per match",
       Dialect::Snowflake,
       "select status, total from stg_____orders match_recognize (order by ordered_at measures "
       "final sum(up.amount) as total all rows per match pattern (up*) define up as amount > 0)",
       {"MART_____MODEL.STATUS > STG_____ORDERS.STATUS: as_is",
        "MART_____MODEL.TOTAL > STG_____ORDERS.AMOUNT: transform"}},
      // The model's own relation read under its placeholder: no self edge, no node.
      {"model reading itself",
       Dialect::Postgres,
       "select m.x from mart_____model as m where m.y > 0",
       {"mart_____model.x > mart_____model.y: filter"}},
      {"HAVING and GROUP BY",
       Dialect::DuckDB,
       "select customer_id, count(*) as n from stg_____orders group by customer_id "
       "having sum(amount) > 10",
       {"mart_____model.customer_id > stg_____orders.amount: having",
        "mart_____model.customer_id > stg_____orders.customer_id: as_is,group_by",
        "mart_____model.n > stg_____orders.amount: having",
        "mart_____model.n > stg_____orders.customer_id: group_by"}},
  };
  // SCOPED_TRACE labels any failing EXPECT_EQ with the case name, so one bad case does not hide
  // which entry it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(folded_lines(c.sql, c.dialect), c.expected);
  }
}

// A column that the select list and a condition both read is one node, however the dialect
// quotes it.
TEST(ColumnGraph, UsageAndProjectionColumnsPrintAlike) {
  // The output side prints status without backticks while the source side keeps `status`. Amount
  // also gains a filter-only edge from the WHERE column.
  const Built b = build("select `status`, amount from stg_____orders where `status` = 'done'",
                        Dialect::BigQuery);
  EXPECT_EQ(edge_lines(b.graph),
            (Lines{"mart_____model.status > stg_____orders.`status`: as_is,filter",
                   "mart_____model.amount > stg_____orders.amount: as_is",
                   "mart_____model.amount > stg_____orders.`status`: filter"}));
}

// One query exercises every usage kind at once. It has a join ON, WHERE, GROUP BY, HAVING, QUALIFY
// with a window, an aggregate and a constant column.
TEST(ColumnGraph, FilterWords) {
  const std::string sql =
      "select o.customer_id, sum(o.amount) as total, 1 as one "
      "from stg_____orders as o join stg_____customers as c on o.customer_id = c.customer_id "
      "where o.status = 'done' group by o.customer_id having count(o.order_id) > 1 "
      "qualify row_number() over (partition by o.customer_id order by o.ordered_at) = 1";
  using Words = std::optional<std::vector<std::string>>;
  using Kinds = std::set<std::string>;
  // Seven kinds appear when nothing is filtered. The cases show that "filter" also selects having
  // and qualify, that words are matched case-sensitively ("Filter" selects nothing), and that a
  // missing list behaves like an empty one.
  const Kinds all{"as_is", "transform", "filter", "having", "qualify", "group_by", "join_key"};
  struct Case {
    Words words;
    Kinds kinds;
  } cases[] = {
      {std::nullopt, all},
      {std::vector<std::string>{}, all},
      {std::vector<std::string>{"filter"}, {"filter", "having", "qualify"}},
      {std::vector<std::string>{"transform"}, {"transform"}},
      {std::vector<std::string>{"as_is"}, {"as_is"}},
      {std::vector<std::string>{"group_by"}, {"group_by"}},
      {std::vector<std::string>{"join_key"}, {"join_key"}},
      {std::vector<std::string>{"as_is", "join_key"}, {"as_is", "join_key"}},
      {std::vector<std::string>{"having"}, {"having"}},
      {std::vector<std::string>{"qualify", "group_by"}, {"qualify", "group_by"}},
      {std::vector<std::string>{"Filter"}, {}},
  };
  // For each filter, the kinds on every edge label are collected into one set, so the check covers
  // which kinds survive and not which edges carry them.
  for (const auto& c : cases) {
    // The trace shows the word count, or "absent" for std::nullopt, since the word lists
    // themselves are not printed.
    SCOPED_TRACE(c.words ? std::to_string(c.words->size()) + " words" : "absent");
    const Built b = build(sql, Dialect::DuckDB, c.words);
    Kinds seen;
    b.graph.for_each_edge_slot([&](DiGraph::Slot, DiGraph::Slot, const vellumark::foundation::Json&,
                                   DiGraph::Label label) {
      // Each label is a bit set of kinds; from_bits turns it back into kinds and kind_texts into
      // their names.
      for (const auto& k : kind_texts(vellumark::lineage::UsageKinds::from_bits(label)))
        seen.insert(k);
    });
    EXPECT_EQ(seen, c.kinds);
  }
  // Usage columns reach every output column, the constant included.
  const Built filtered = build(sql, Dialect::DuckDB, std::vector<std::string>{"filter"});
  // With only "filter", the join ON columns drop out because join_key is not selected. The
  // remaining condition columns reach all three outputs, including the constant one, which reads
  // no column itself. customer_id and ordered_at come in as qualify through the window's partition
  // and order.
  EXPECT_EQ(edge_lines(filtered.graph),
            (Lines{"mart_____model.customer_id > stg_____orders.status: filter",
                   "mart_____model.customer_id > stg_____orders.order_id: having",
                   "mart_____model.customer_id > stg_____orders.customer_id: qualify",
                   "mart_____model.customer_id > stg_____orders.ordered_at: qualify",
                   "mart_____model.total > stg_____orders.status: filter",
                   "mart_____model.total > stg_____orders.order_id: having",
                   "mart_____model.total > stg_____orders.customer_id: qualify",
                   "mart_____model.total > stg_____orders.ordered_at: qualify",
                   "mart_____model.one > stg_____orders.status: filter",
                   "mart_____model.one > stg_____orders.order_id: having",
                   "mart_____model.one > stg_____orders.customer_id: qualify",
                   "mart_____model.one > stg_____orders.ordered_at: qualify"}));
}

// The window named w is reached only as a transform edge for r. With only as_is kept, r has no
// edge at all and order_id is the sole output left.
TEST(ColumnGraph, NamedWindowFollowedOnlyForTransform) {
  const std::string sql = "select order_id, rank() over w as r from stg_____orders "
                          "window w as (partition by status)";
  const Built all = build(sql, Dialect::Postgres);
  EXPECT_EQ(edge_lines(all.graph),
            (Lines{"mart_____model.order_id > stg_____orders.order_id: as_is",
                   "mart_____model.r > stg_____orders.status: transform"}));
  const Built as_is = build(sql, Dialect::Postgres, std::vector<std::string>{"as_is"});
  EXPECT_EQ(edge_lines(as_is.graph),
            (Lines{"mart_____model.order_id > stg_____orders.order_id: as_is"}));
}

// Drives add_column_edge directly on an empty graph, with output names taken from parsed
// projections. The second projection t.b names itself b.
TEST(AddColumnEdge, NamesMergesAndSkipsSelfEdges) {
  auto tree =
      vellumark::sql::parse_one(R"(select t.a as "Odd""Name", t.b from t)", Dialect::Postgres);
  const auto projections = tree->root()->list(vellumark::sql::Slot::Expressions);
  DiGraph g;
  add_column_edge(g, "m_____x", projections[0]->output_name(), "t.a", kinds_from({"as_is"}));
  add_column_edge(g, "m_____x", projections[1]->output_name(), "t.z", kinds_from({"filter"}));
  // Same endpoints as the first call with kinds in another order. The expected line has one edge
  // with as_is,filter, so a repeated edge merges its kinds and the printed order does not follow
  // the input order.
  add_column_edge(g, "m_____x", projections[0]->output_name(), "t.a",
                  kinds_from({"filter", "as_is"}));
  // Target is the model's own column m_____x.b, which equals the edge's start, so no edge is
  // added.
  add_column_edge(g, "m_____x", projections[1]->output_name(), "m_____x.b", kinds_from({"as_is"}));
  EXPECT_EQ(edge_lines(g),
            (Lines{"m_____x.OddName > t.a: as_is,filter", "m_____x.b > t.z: filter"}));
  EXPECT_FALSE(g.has_edge("m_____x.b", "m_____x.b"));
  // Four nodes: m_____x.OddName, t.a, m_____x.b and t.z. The skipped self edge adds nothing.
  EXPECT_EQ(g.number_of_nodes(), 4u);
}

// Long set-operation chains are cut without recursion.
TEST(ModelSourcesDepth, LongUnionChain) {
  // Builds a chain of 3000 UNION ALL branches, each reading column a from its own table t0 through
  // t2999.
  std::string sql = "select t0.a from t0";
  for (int i = 1; i < 3000; ++i) {
    const std::string t = "t" + std::to_string(i);
    sql += " union all select " + t + ".a from " + t;
  }
  // No qualification step here: model_sources works on the raw parse, and each branch becomes one
  // source.
  auto tree = vellumark::sql::parse_one(sql, Dialect::DuckDB);
  auto sources = model_sources(tree->root(), MODEL);
  ASSERT_EQ(sources.size(), 3000u);
  rewrite_aliases(sources);
  // Each branch contributes exactly one edge, from the model's a to that branch's table column,
  // giving 3000 in total.
  const DiGraph g = build_column_graph(sources, LineageFilter(), Dialect::DuckDB);
  EXPECT_EQ(g.number_of_edges(), 3000u);
}

// DuckDB's PIVOT statement, alone or as a CTE: row keys as is, cells from their aggregates and
// ON columns, every output grouped by the keys; UNPIVOT's value columns from the ON columns.
TEST(ColumnGraph, PivotStatements) {
  // Cases run in DuckDB only and compare folded, sorted lines, with the case name streamed into
  // the failure message.
  struct Case {
    const char* name;
    std::string sql;
    Lines expected;
  } cases[] = {
      {"pivot with IN list",
       "pivot stg_____orders on status in ('done', 'open') using sum(amount)",
       {"mart_____model.customer_id > stg_____orders.customer_id: as_is,group_by",
        "mart_____model.customer_id > stg_____orders.order_id: group_by",
        "mart_____model.customer_id > stg_____orders.ordered_at: group_by",
        "mart_____model.done > stg_____orders.amount: transform",
        "mart_____model.done > stg_____orders.customer_id: group_by",
        "mart_____model.done > stg_____orders.order_id: group_by",
        "mart_____model.done > stg_____orders.ordered_at: group_by",
        "mart_____model.done > stg_____orders.status: transform",
        "mart_____model.open > stg_____orders.amount: transform",
        "mart_____model.open > stg_____orders.customer_id: group_by",
        "mart_____model.open > stg_____orders.order_id: group_by",
        "mart_____model.open > stg_____orders.ordered_at: group_by",
        "mart_____model.open > stg_____orders.status: transform",
        "mart_____model.order_id > stg_____orders.customer_id: group_by",
        "mart_____model.order_id > stg_____orders.order_id: as_is,group_by",
        "mart_____model.order_id > stg_____orders.ordered_at: group_by",
        "mart_____model.ordered_at > stg_____orders.customer_id: group_by",
        "mart_____model.ordered_at > stg_____orders.order_id: group_by",
        "mart_____model.ordered_at > stg_____orders.ordered_at: as_is,group_by"}},
      {"pivot CTE read by name",
       "with p as (pivot stg_____orders on status in ('done') using sum(amount) as s "
       "group by customer_id) select p.customer_id, p.done_s from p",
       {"mart_____model.customer_id > stg_____orders.customer_id: as_is,group_by",
        "mart_____model.done_s > stg_____orders.amount: as_is,transform",
        "mart_____model.done_s > stg_____orders.customer_id: as_is,group_by",
        "mart_____model.done_s > stg_____orders.status: as_is,transform"}},
      {"unpivot",
       "unpivot stg_____payments on columns('amount|order_id') into name k value v",
       {"mart_____model.v > stg_____payments.amount: as_is",
        "mart_____model.v > stg_____payments.order_id: as_is"}},
      {"unpivot CTE: read columns pass through",
       "with u as (unpivot stg_____payments on amount) select u.payment_id, u.name, u.value "
       "from u where u.order_id > 1",
       {"mart_____model.name > stg_____payments.order_id: as_is,filter",
        "mart_____model.payment_id > stg_____payments.order_id: as_is,filter",
        "mart_____model.payment_id > stg_____payments.payment_id: as_is",
        "mart_____model.value > stg_____payments.amount: as_is",
        "mart_____model.value > stg_____payments.order_id: as_is,filter"}},
  };
  // Uses a streamed message rather than SCOPED_TRACE, so the name appears only on the failing
  // comparison.
  for (const auto& c : cases)
    EXPECT_EQ(folded_lines(c.sql, Dialect::DuckDB), c.expected) << c.name;
}
