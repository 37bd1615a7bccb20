// Column lineage of whole models, from compiled SQL to folded edges: how names bind on real
// warehouse SQL (bare table names, PIVOT, UNNEST, nested WITH, catalog gaps). Expected edges are
// written by hand from each warehouse's binding rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edge_lines.hpp"
#include "foundation/graphs.hpp"
#include "lineage/column_graph.hpp"
#include "lineage/graph_folding.hpp"
#include "lineage/model_sources.hpp"
#include "lineage/process_sql_item.hpp"
#include "lineage/relation_placeholders.hpp"
#include "project/sql_dialect.hpp"

namespace vellumark::lineage {
namespace {

using foundation::DBTDialect;
using Lines = std::vector<std::string>;
using Columns = std::vector<std::pair<std::string, std::string>>;

// One warehouse relation as the test's catalog knows it.
struct Relation {
  std::string name; // as the compiled SQL writes it
  Columns columns;  // as the catalog lists them
};

// The model's own relation name. lineage_of registers it as model.p.model, so its placeholder is
// the out side of every edge.
const std::string MODEL = "db.sch.model";

// One model over the given relations: its folded edges ("out > in: kinds", sorted) and the
// messages of its error records.
struct Outcome {
  Lines edges;
  // One "Type: message" line per error record, then a CycleError line if folding met a cycle;
  // empty when nothing was reported.
  std::string messages;
};

// Runs the full path one model takes. Each relation gets the id model.p.rN and a placeholder from
// build_find_replace_dict, and the catalog is keyed by those placeholders. process_sql_item parses
// and rewrites the SQL. model_sources collects the sources of the first rewritten tree,
// rewrite_aliases adjusts them, and build_column_graph then fold_model_graph turn them into edges
// between model and relation columns.
Outcome lineage_of(DBTDialect dialect, const std::vector<Relation>& relations,
                   const std::string& sql) {
  // node_lookup maps ids to relation names and node_lookup_inv maps them back; the inverse is
  // filled after the model's own entry is set, so the model resolves too.
  foundation::OrderedMap<std::string, std::string> node_lookup, node_lookup_inv;
  for (std::size_t i = 0; i < relations.size(); ++i)
    node_lookup.set("model.p.r" + std::to_string(i), relations[i].name);
  node_lookup.set("model.p.model", MODEL);
  for (const auto& [id, relation] : node_lookup)
    node_lookup_inv.set(relation, id);
  // Placeholders depend on the dialect. The expected edges show quoted Snowflake paths as
  // DB_____SCH_____T, and BigQuery paths without the project, as sch_____t.
  foundation::OrderedMap<std::string, std::string> find_replace =
      build_find_replace_dict(node_lookup, dialect);
  SchemaReplaced schema;
  // The find result is used unchecked, which relies on every relation name having been given a
  // placeholder above.
  for (const Relation& r : relations)
    schema.set(*find_replace.find(r.name), r.columns);
  RelationReplacer replacer(find_replace, dialect);
  ProjectTables tables{find_replace, schema, node_lookup_inv, replacer};
  // process_sql_item appends its error records here; they are collected into messages whether or
  // not it produced a tree.
  std::vector<foundation::VellumarkCliError> errors;
  ProcessedItem item = process_sql_item(MODEL, sql, dialect, tables, errors);

  Outcome out;
  for (const auto& e : errors)
    out.messages += std::string(foundation::to_string(e.type)) + ": " + e.msg.value_or("") + "\n";
  // With no rewritten tree there is nothing to trace, so only the messages come back and edges
  // stay empty.
  if (item.compiled_ast_replaced.empty())
    return out;
  // The model's placeholder is the name every traced edge starts from.
  const std::string model = *find_replace.find(MODEL);
  // Only the first entry of compiled_ast_replaced is traced.
  std::vector<ModelSource> sources =
      model_sources(item.compiled_ast_replaced.entries()[0].second->root(), model);
  rewrite_aliases(sources);
  foundation::DiGraph g =
      build_column_graph(sources, LineageFilter(std::nullopt), project::to_sql_dialect(dialect));
  foundation::DiGraph col_graph;
  // fold_model_graph writes the folded graph into col_graph and answers a record only when it
  // meets a cycle. Edges already folded are kept either way.
  if (auto cycle = fold_model_graph(
          g, col_graph,
          {model, "model.p.model", dialect, std::nullopt, LineageFilter(std::nullopt)}))
    out.messages += "CycleError: " + cycle->msg.value_or("") + "\n";
  out.edges = testing::edge_lines(col_graph);
  // Sorted, so the expected lists can be written in one fixed order, whatever order the graph
  // yields its edges in.
  std::sort(out.edges.begin(), out.edges.end());
  return out;
}

// One scenario: dialect, catalog, compiled SQL, expected sorted edges and expected messages.
// messages defaults to empty, so cases that report nothing can leave it out.
struct Case {
  const char* name;
  DBTDialect dialect;
  std::vector<Relation> relations;
  std::string sql;
  Lines edges;
  std::string messages = "";
};

// Edges and messages are compared apart, so a case fails if lineage is right but an unexpected
// record appears, or the other way round. SCOPED_TRACE puts the case name on every failure.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  Outcome got = lineage_of(c.dialect, c.relations, c.sql);
  EXPECT_EQ(got.edges, c.edges);
  EXPECT_EQ(got.messages, c.messages);
}

// A table named by its last part (t.a) binds to the fully qualified relation in each dialect. In
// Snowflake the unquoted DB.SCH.T matches the catalog's quoted upper-case path. In the BigQuery
// join, each output also depends on the join key k of both sides, so a and b each get two join_key
// edges beside their as_is edge.
TEST(Binding, TableQualifiedByItsBareName) {
  const Case cases[] = {
      {"Snowflake, unquoted path",
       DBTDialect::SNOWFLAKE,
       {{R"("DB"."SCH"."T")", {{"A", "INT"}, {"B", "INT"}}}},
       "select t.a from DB.SCH.T",
       {"DB_____SCH_____MODEL.A > DB_____SCH_____T.A: as_is"}},
      {"DuckDB, quoted path",
       DBTDialect::DUCKDB,
       {{R"("db"."sch"."t")", {{"a", "INT"}, {"b", "INT"}}}},
       R"(select t.a from "db"."sch"."t")",
       {"db_____sch_____model.a > db_____sch_____t.a: as_is"}},
      {"BigQuery, join of two bare names",
       DBTDialect::BIGQUERY,
       {{"`p`.`sch`.`t`", {{"a", "INT64"}, {"k", "INT64"}}},
        {"`p`.`sch`.`u`", {{"b", "INT64"}, {"k", "INT64"}}}},
       "select t.a, u.b from `p`.`sch`.`t` join `p`.`sch`.`u` on t.k = u.k",
       {"sch_____model.a > sch_____t.a: as_is", "sch_____model.a > sch_____t.k: join_key",
        "sch_____model.a > sch_____u.k: join_key", "sch_____model.b > sch_____t.k: join_key",
        "sch_____model.b > sch_____u.b: as_is", "sch_____model.b > sch_____u.k: join_key"}},
  };
  for (const Case& c : cases)
    check(c);
}

// An inner CTE or derived table name may be reused outside, or in another WITH or FROM.
TEST(Binding, EachWithAndFromIsItsOwnScope) {
  // Three relations shared by the cases. w appears only where a CTE reads none of its columns, so
  // no edge to w is expected.
  const std::vector<Relation> relations = {{R"("db"."sch"."e0")", {{"k", "INT"}, {"z", "INT"}}},
                                           {R"("db"."sch"."u")", {{"x", "INT"}}},
                                           {R"("db"."sch"."w")", {{"q", "INT"}}}};
  // In the first case the inner y and the outer y are different CTEs, and the outer y.k must reach
  // e0.k through e. In the second, each nested y must bind inside its own WITH, so k comes from e0
  // and x from u. In the third, c counts the rows of w with count(*), which reads no column, so w
  // gives no edge even though it is cross joined.
  const Case cases[] = {
      {"inner name reused by the outer query",
       DBTDialect::DUCKDB,
       relations,
       R"(with e as (with y as (select k from "db"."sch"."e0") select k from y),
          y as (select * from e) select y.k from y)",
       {"db_____sch_____model.k > db_____sch_____e0.k: as_is"}},
      {"one inner name in two nested WITHs",
       DBTDialect::DUCKDB,
       relations,
       R"(with a as (with y as (select k from "db"."sch"."e0") select k from y),
          b as (with y as (select x from "db"."sch"."u") select x from y)
          select a.k, b.x from a cross join b)",
       {"db_____sch_____model.k > db_____sch_____e0.k: as_is",
        "db_____sch_____model.x > db_____sch_____u.x: as_is"}},
      {"derived table with a WITH whose CTE reads no column",
       DBTDialect::DUCKDB,
       relations,
       R"(select b.x from (with c as (select count(*) as n from "db"."sch"."w")
          select u.x from "db"."sch"."u" as u cross join c) as b)",
       {"db_____sch_____model.x > db_____sch_____u.x: as_is"}},
  };
  for (const Case& c : cases)
    check(c);
}

// A column that only picks the row of a scalar subquery filters; it is no value source.
TEST(Binding, ScalarSubqueryConditionsFilter) {
  // m.id only selects which row the scalar subquery returns, so measure_name gets a filter edge
  // from id and a transform edge from name. The outer x keeps a single as_is edge.
  const std::vector<Relation> relations = {
      {R"("db"."sch"."m")", {{"id", "TEXT"}, {"name", "TEXT"}}},
      {R"("db"."sch"."u")", {{"x", "INT"}}}};
  check({"scalar subquery with WHERE",
         DBTDialect::DUCKDB,
         relations,
         R"(select u.x, (select name from "db"."sch"."m" where id = 'X') as measure_name
            from "db"."sch"."u" as u)",
         {"db_____sch_____model.measure_name > db_____sch_____m.id: filter",
          "db_____sch_____model.measure_name > db_____sch_____m.name: transform",
          "db_____sch_____model.x > db_____sch_____u.x: as_is"}});
}

// UNNEST outputs are transforms of the array they come from, so both the element ex and the offset
// off trace to arr. generate_date_array reads s and e, so day has transform edges from both.
// Snowflake's flatten value, read by path and cast, traces to ARR as a transform.
TEST(Binding, UnnestAndFlatten) {
  const std::vector<Relation> bigquery = {
      {"`p`.`sch`.`t`", {{"id", "INT64"}, {"arr", "ARRAY<STRING>"}, {"s", "DATE"}, {"e", "DATE"}}}};
  const Case cases[] = {
      {"UNNEST with offset",
       DBTDialect::BIGQUERY,
       bigquery,
       "select t.id, ex, off from `p`.`sch`.`t` as t "
       "left join unnest(t.arr) as ex with offset as off",
       {"sch_____model.ex > sch_____t.arr: transform", "sch_____model.id > sch_____t.id: as_is",
        "sch_____model.off > sch_____t.arr: transform"}},
      {"UNNEST of a generated array",
       DBTDialect::BIGQUERY,
       bigquery,
       "select t.id, d as day from `p`.`sch`.`t` as t, unnest(generate_date_array(t.s, t.e)) as d",
       {"sch_____model.day > sch_____t.e: transform", "sch_____model.day > sch_____t.s: transform",
        "sch_____model.id > sch_____t.id: as_is"}},
      {"FLATTEN",
       DBTDialect::SNOWFLAKE,
       {{R"("DB"."SCH"."T")", {{"ID", "INT"}, {"ARR", "VARIANT"}}}},
       "select t.id, f.value:name::string as nm from DB.SCH.T as t, "
       "lateral flatten(input => t.arr) as f",
       {"DB_____SCH_____MODEL.ID > DB_____SCH_____T.ID: as_is",
        "DB_____SCH_____MODEL.NM > DB_____SCH_____T.ARR: transform"}},
  };
  for (const Case& c : cases)
    check(c);
}

// A pivot cell derives from the aggregated column as a transform and from the FOR column as a
// filter; columns in neither, like org, pass through as_is. Over a subquery the plain select adds
// as_is, giving kinds like as_is,transform. In UNPIVOT the value column takes each IN column
// as_is, while the name column gets no edge, so a later PIVOT FOR col adds no filter edge.
TEST(Binding, PivotAndUnpivot) {
  const std::vector<Relation> bigquery = {
      {"`p`.`sch`.`t`", {{"org", "STRING"}, {"yr", "INT64"}, {"v", "FLOAT64"}}}};
  const Case cases[] = {
      // The FOR column only picks each cell's rows. Through the subquery every kind met on
      // the way is kept.
      {"PIVOT over a subquery",
       DBTDialect::BIGQUERY,
       bigquery,
       "select * from (select org, yr, v from `p`.`sch`.`t`) "
       "PIVOT(AVG(v) FOR yr IN (2025 AS _last, 2026 AS _this))",
       {"sch_____model._last > sch_____t.v: as_is,transform",
        "sch_____model._last > sch_____t.yr: as_is,filter",
        "sch_____model._this > sch_____t.v: as_is,transform",
        "sch_____model._this > sch_____t.yr: as_is,filter",
        "sch_____model.org > sch_____t.org: as_is"}},
      {"PIVOT over a table, under an alias",
       DBTDialect::BIGQUERY,
       bigquery,
       "select p.org, p._last from `p`.`sch`.`t` "
       "PIVOT(AVG(v) FOR yr IN (2025 AS _last, 2026 AS _this)) as p",
       {"sch_____model._last > sch_____t.v: transform",
        "sch_____model._last > sch_____t.yr: filter", "sch_____model.org > sch_____t.org: as_is"}},
      // The FOR column of the second clause is the first one's name column.
      {"chained PIVOT",
       DBTDialect::SNOWFLAKE,
       {{R"("DB"."SCH"."T")", {{"ID", "INT"}, {"A", "INT"}, {"B", "INT"}}}},
       "select * from DB.SCH.T UNPIVOT(val FOR col IN (a, b)) PIVOT(sum(val) FOR col IN ('A', "
       "'B'))",
       {"DB_____SCH_____MODEL.'A' > DB_____SCH_____T.A: transform",
        "DB_____SCH_____MODEL.'A' > DB_____SCH_____T.B: transform",
        "DB_____SCH_____MODEL.'B' > DB_____SCH_____T.A: transform",
        "DB_____SCH_____MODEL.'B' > DB_____SCH_____T.B: transform",
        "DB_____SCH_____MODEL.ID > DB_____SCH_____T.ID: as_is"}},
      // The second FOR column passes through the first clause; COL holds names only.
      {"chained PIVOT over a column passed through",
       DBTDialect::SNOWFLAKE,
       {{R"("DB"."SCH"."T")", {{"ID", "INT"}, {"K", "INT"}, {"A", "INT"}, {"B", "INT"}}}},
       "select * from DB.SCH.T UNPIVOT(val FOR col IN (a, b)) PIVOT(sum(val) FOR k IN (1, 2))",
       {"DB_____SCH_____MODEL.1 > DB_____SCH_____T.A: transform",
        "DB_____SCH_____MODEL.1 > DB_____SCH_____T.B: transform",
        "DB_____SCH_____MODEL.1 > DB_____SCH_____T.K: filter",
        "DB_____SCH_____MODEL.2 > DB_____SCH_____T.A: transform",
        "DB_____SCH_____MODEL.2 > DB_____SCH_____T.B: transform",
        "DB_____SCH_____MODEL.2 > DB_____SCH_____T.K: filter",
        "DB_____SCH_____MODEL.ID > DB_____SCH_____T.ID: as_is"}},
      {"UNPIVOT",
       DBTDialect::SNOWFLAKE,
       {{R"("DB"."SCH"."T")", {{"ID", "INT"}, {"A", "INT"}, {"B", "INT"}}}},
       "select * from DB.SCH.T UNPIVOT(reason FOR col IN (a, b))",
       {"DB_____SCH_____MODEL.ID > DB_____SCH_____T.ID: as_is",
        "DB_____SCH_____MODEL.REASON > DB_____SCH_____T.A: as_is",
        "DB_____SCH_____MODEL.REASON > DB_____SCH_____T.B: as_is"}},
  };
  for (const Case& c : cases)
    check(c);
}

// A column list on the clause's alias renames its outputs in order: the columns passed through
// first, then the clause's own; a shorter list leaves the rest their names.
TEST(Binding, PivotAliasColumnLists) {
  // The same three-column catalog in Snowflake's quoted upper-case form; DuckDB and BigQuery get
  // their own forms below.
  const std::vector<Relation> snowflake = {
      {R"("DB"."SCH"."T")", {{"ID", "INT"}, {"K", "TEXT"}, {"V", "INT"}}}};
  const std::vector<Relation> duckdb = {
      {R"("db"."sch"."t")", {{"id", "INT"}, {"k", "TEXT"}, {"v", "INT"}}}};
  const std::vector<Relation> bigquery = {
      {"`p`.`sch`.`t`", {{"org", "STRING"}, {"yr", "INT64"}, {"v", "FLOAT64"}}}};
  // Renaming follows output order: passed-through columns first (ID), then the pivot cells or, for
  // UNPIVOT, the name column and then the value column. So i, c, w rename ID, col and val, and c
  // gets no edge. With a one-name list only ID becomes ID2, and the cells keep their literal names
  // 'a' and 'b'. In the DuckDB WHERE case, c2 reads v and k, so every output gets filter edges
  // from both.
  const Case cases[] = {
      {"Snowflake PIVOT, every column renamed",
       DBTDialect::SNOWFLAKE,
       snowflake,
       "select * from DB.SCH.T PIVOT(sum(v) FOR k IN ('a', 'b')) AS p (id2, ca, cb)",
       {"DB_____SCH_____MODEL.CA > DB_____SCH_____T.K: filter",
        "DB_____SCH_____MODEL.CA > DB_____SCH_____T.V: transform",
        "DB_____SCH_____MODEL.CB > DB_____SCH_____T.K: filter",
        "DB_____SCH_____MODEL.CB > DB_____SCH_____T.V: transform",
        "DB_____SCH_____MODEL.ID2 > DB_____SCH_____T.ID: as_is"}},
      {"Snowflake PIVOT, a shorter list",
       DBTDialect::SNOWFLAKE,
       snowflake,
       "select * from DB.SCH.T PIVOT(sum(v) FOR k IN ('a', 'b')) AS p (id2)",
       {"DB_____SCH_____MODEL.'a' > DB_____SCH_____T.K: filter",
        "DB_____SCH_____MODEL.'a' > DB_____SCH_____T.V: transform",
        "DB_____SCH_____MODEL.'b' > DB_____SCH_____T.K: filter",
        "DB_____SCH_____MODEL.'b' > DB_____SCH_____T.V: transform",
        "DB_____SCH_____MODEL.ID2 > DB_____SCH_____T.ID: as_is"}},
      {"Snowflake UNPIVOT: the name column, then the value column",
       DBTDialect::SNOWFLAKE,
       snowflake,
       "select * from DB.SCH.T UNPIVOT(val FOR col IN (k, v)) AS u (i, c, w)",
       {"DB_____SCH_____MODEL.I > DB_____SCH_____T.ID: as_is",
        "DB_____SCH_____MODEL.W > DB_____SCH_____T.K: as_is",
        "DB_____SCH_____MODEL.W > DB_____SCH_____T.V: as_is"}},
      // A renamed cell read in WHERE filters every output.
      {"DuckDB PIVOT, renamed columns read by name",
       DBTDialect::DUCKDB,
       duckdb,
       R"(select p.x, p.c1 from "db"."sch"."t" PIVOT(sum(v) FOR k IN ('a', 'b')) AS p (x, c1, c2)
          where p.c2 > 0)",
       {"db_____sch_____model.c1 > db_____sch_____t.k: filter",
        "db_____sch_____model.c1 > db_____sch_____t.v: filter,transform",
        "db_____sch_____model.x > db_____sch_____t.id: as_is",
        "db_____sch_____model.x > db_____sch_____t.k: filter",
        "db_____sch_____model.x > db_____sch_____t.v: filter"}},
      {"DuckDB UNPIVOT",
       DBTDialect::DUCKDB,
       duckdb,
       R"(select u.i, u.c, u.w from "db"."sch"."t" UNPIVOT(val FOR col IN (k, v)) AS u (i, c, w))",
       {"db_____sch_____model.i > db_____sch_____t.id: as_is",
        "db_____sch_____model.w > db_____sch_____t.k: as_is",
        "db_____sch_____model.w > db_____sch_____t.v: as_is"}},
      {"BigQuery PIVOT over a subquery",
       DBTDialect::BIGQUERY,
       bigquery,
       "select * from (select org, yr, v from `p`.`sch`.`t`) "
       "PIVOT(AVG(v) FOR yr IN (2025, 2026)) AS p (o, l, t)",
       {"sch_____model.l > sch_____t.v: as_is,transform",
        "sch_____model.l > sch_____t.yr: as_is,filter", "sch_____model.o > sch_____t.org: as_is",
        "sch_____model.t > sch_____t.v: as_is,transform",
        "sch_____model.t > sch_____t.yr: as_is,filter"}},
  };
  for (const Case& c : cases)
    check(c);
}

// Where the catalog is silent, what can be bound is bound and the rest is reported as unknown.
TEST(Binding, CatalogGaps) {
  // a does not list k and b does not list x. With USING (k) the column is still bound on both
  // sides, giving every output join_key edges from a.k and b.k. Behind a star CTE over a, v
  // resolves but x does not, so x is reported while v's edge is kept. With no catalog at all, an
  // unqualified x could come from either side, so it is reported as ambiguous and no edge is
  // drawn.
  const std::vector<Relation> relations = {{R"("db"."sch"."a")", {{"id", "INT"}, {"v", "INT"}}},
                                           {R"("db"."sch"."b")", {{"w", "INT"}}}};
  const Case cases[] = {
      {"USING on a column the catalog lacks",
       DBTDialect::DUCKDB,
       relations,
       R"(select a.v, b.w from "db"."sch"."a" as a join "db"."sch"."b" as b using (k))",
       {"db_____sch_____model.v > db_____sch_____a.k: join_key",
        "db_____sch_____model.v > db_____sch_____a.v: as_is",
        "db_____sch_____model.v > db_____sch_____b.k: join_key",
        "db_____sch_____model.w > db_____sch_____a.k: join_key",
        "db_____sch_____model.w > db_____sch_____b.k: join_key",
        "db_____sch_____model.w > db_____sch_____b.w: as_is"}},
      {"column missing behind a star CTE",
       DBTDialect::DUCKDB,
       relations,
       R"(with c as (select * from "db"."sch"."a") select v, x from c)",
       {"db_____sch_____model.v > db_____sch_____a.v: as_is"},
       "OptimizeError: Column 'x' could not be resolved in main clause. Please qualify this "
       "column.\n"},
      // Two sources whose columns nobody knows: either may hold it.
      {"column of two unknown relations",
       DBTDialect::DUCKDB,
       {},
       R"(select x from "db"."sch"."a" as a cross join "db"."sch"."b" as b)",
       {},
       "OptimizeError: Ambiguous column 'x' in main clause. Please qualify this column.\n"},
  };
  for (const Case& c : cases)
    check(c);
}
// A USING column that the catalog lists for no relation before the join: the warehouse takes it
// from the one that holds it. Where the query shows which one, or only one may, it is bound;
// where several may, the joined side is bound and the other side reported.
TEST(Binding, UsingColumnsTheCatalogLacksAfterSeveralRelations) {
  // No relation lists k, so the USING (k) join of c has to pick its left side from a and b.
  const std::vector<Relation> duckdb = {{R"("db"."sch"."a")", {{"id", "INT"}, {"x", "INT"}}},
                                        {R"("db"."sch"."b")", {{"id", "INT"}, {"w", "INT"}}},
                                        {R"("db"."sch"."c")", {{"z", "INT"}}}};
  // The same catalog in Snowflake's upper-case form, for the case that reads the column by name.
  const std::vector<Relation> snowflake = {{R"("DB"."SCH"."A")", {{"ID", "INT"}, {"X", "INT"}}},
                                           {R"("DB"."SCH"."B")", {{"ID", "INT"}, {"W", "INT"}}},
                                           {R"("DB"."SCH"."C")", {{"Z", "INT"}}}};
  // When a or b may hold k, it is bound on c's side as join_key,transform and the left side is
  // reported. The ON keys a.id and b.id add join_key edges to every output. Reading a.K fixes the
  // left side as A, so nothing is reported. A derived b with known columns id and w cannot hold k,
  // so a is bound. If b is joined with ON, the join is refused: no edges, one record.
  const Case cases[] = {
      {"either relation may hold it",
       DBTDialect::DUCKDB,
       duckdb,
       R"(select k, a.x, c.z from "db"."sch"."a" as a join "db"."sch"."b" as b on a.id = b.id
          join "db"."sch"."c" as c using (k))",
       {"db_____sch_____model.k > db_____sch_____a.id: join_key",
        "db_____sch_____model.k > db_____sch_____b.id: join_key",
        "db_____sch_____model.k > db_____sch_____c.k: join_key,transform",
        "db_____sch_____model.x > db_____sch_____a.id: join_key",
        "db_____sch_____model.x > db_____sch_____a.x: as_is",
        "db_____sch_____model.x > db_____sch_____b.id: join_key",
        "db_____sch_____model.x > db_____sch_____c.k: join_key",
        "db_____sch_____model.z > db_____sch_____a.id: join_key",
        "db_____sch_____model.z > db_____sch_____b.id: join_key",
        "db_____sch_____model.z > db_____sch_____c.k: join_key",
        "db_____sch_____model.z > db_____sch_____c.z: as_is"},
       "OptimizeError: Column 'k' could not be resolved in main clause. Please qualify this "
       "column.\n"},
      {"after two USING joins, inside a CTE",
       DBTDialect::DUCKDB,
       duckdb,
       R"(with q as (select k from "db"."sch"."a" as a join "db"."sch"."b" as b using (id)
          join "db"."sch"."c" as c using (k)) select k from q)",
       {"db_____sch_____model.k > db_____sch_____a.id: join_key",
        "db_____sch_____model.k > db_____sch_____b.id: join_key",
        "db_____sch_____model.k > db_____sch_____c.k: join_key,transform"},
       "OptimizeError: Column 'k' could not be resolved in cte: 'q'. Please qualify this "
       "column.\n"},
      // The query reads it from A by name, in another case than the USING list's.
      {"read by name",
       DBTDialect::SNOWFLAKE,
       snowflake,
       "select k, a.K as ak from DB.SCH.A as a join DB.SCH.B as b on a.id = b.id "
       "join DB.SCH.C as c using (k)",
       {"DB_____SCH_____MODEL.AK > DB_____SCH_____A.ID: join_key",
        "DB_____SCH_____MODEL.AK > DB_____SCH_____A.K: as_is,join_key",
        "DB_____SCH_____MODEL.AK > DB_____SCH_____B.ID: join_key",
        "DB_____SCH_____MODEL.AK > DB_____SCH_____C.K: join_key",
        "DB_____SCH_____MODEL.K > DB_____SCH_____A.ID: join_key",
        "DB_____SCH_____MODEL.K > DB_____SCH_____A.K: join_key,transform",
        "DB_____SCH_____MODEL.K > DB_____SCH_____B.ID: join_key",
        "DB_____SCH_____MODEL.K > DB_____SCH_____C.K: join_key,transform"}},
      // The derived table's columns are known without it.
      {"the other one cannot hold it",
       DBTDialect::DUCKDB,
       duckdb,
       R"(select k from "db"."sch"."a" as a join (select id, w from "db"."sch"."b") as b2
          on a.id = b2.id join "db"."sch"."c" as c using (k))",
       {"db_____sch_____model.k > db_____sch_____a.id: join_key",
        "db_____sch_____model.k > db_____sch_____a.k: join_key,transform",
        "db_____sch_____model.k > db_____sch_____b.id: join_key",
        "db_____sch_____model.k > db_____sch_____c.k: join_key,transform"}},
      // Joined with ON, b is never where the analysis reads a USING column, catalog or not.
      {"held by a relation joined with ON",
       DBTDialect::DUCKDB,
       duckdb,
       R"(select k, b.k as bk from "db"."sch"."a" as a join "db"."sch"."b" as b on a.id = b.id
          join "db"."sch"."c" as c using (k))",
       {},
       "OptimizeError: Cannot automatically join: k.\n"},
  };
  for (const Case& c : cases)
    check(c);
}

// Snowflake's $n names a column of the source by its position, also through a CTE.
TEST(Binding, SnowflakePositionalColumns) {
  // $1 and $2 name c's first and second columns, a and k, both in the select list and in WHERE.
  // FIRST takes A as_is and a filter from $1 > 0; $2 keeps its positional name as output, taking K
  // as_is and the same filter from A.
  const std::vector<Relation> relations = {{R"("DB"."SCH"."T")", {{"K", "INT"}, {"A", "INT"}}}};
  check({"positional references through a CTE",
         DBTDialect::SNOWFLAKE,
         relations,
         "with c as (select t.a, t.k from DB.SCH.T as t) select c.$1 as first, $2 from c "
         "where $1 > 0",
         {"DB_____SCH_____MODEL.$2 > DB_____SCH_____T.A: filter",
          "DB_____SCH_____MODEL.$2 > DB_____SCH_____T.K: as_is",
          "DB_____SCH_____MODEL.FIRST > DB_____SCH_____T.A: as_is,filter"}});
}

// A star after a struct column stands for the struct's fields.
TEST(Binding, StructStars) {
  // payload.* expands to the fields a and b given by the catalog's struct type, each a transform
  // of payload.
  const std::vector<Relation> relations = {
      {"`p`.`sch`.`events`", {{"id", "INT64"}, {"payload", "STRUCT<a INT64, b STRING>"}}}};
  check({"struct column star",
         DBTDialect::BIGQUERY,
         relations,
         "select e.id, payload.* from `p`.`sch`.`events` as e",
         {"sch_____model.a > sch_____events.payload: transform",
          "sch_____model.b > sch_____events.payload: transform",
          "sch_____model.id > sch_____events.id: as_is"}});
}

// DuckDB names a repeated output name name_1, name_2, ... in every query level and table.
TEST(Binding, DuckDBRenamesRepeatedOutputs) {
  // Both t and u have k, and the star keeps both, so k maps to t.k and k_1 to u.k.
  const std::vector<Relation> relations = {{R"("db"."sch"."t")", {{"k", "INT"}, {"a", "INT"}}},
                                           {R"("db"."sch"."u")", {{"k", "INT"}, {"b", "INT"}}}};
  check({"star over a cross join sharing a column",
         DBTDialect::DUCKDB,
         relations,
         R"(select * from "db"."sch"."t" cross join "db"."sch"."u")",
         {"db_____sch_____model.a > db_____sch_____t.a: as_is",
          "db_____sch_____model.b > db_____sch_____u.b: as_is",
          "db_____sch_____model.k > db_____sch_____t.k: as_is",
          "db_____sch_____model.k_1 > db_____sch_____u.k: as_is"}});
}

// Which select aliases GROUP BY and HAVING read, and whether a source column of the same name
// wins, differs per warehouse.
TEST(Binding, GroupByAndHavingAliases) {
  // PostgreSQL reuses the same quoted lower-case catalog as DuckDB.
  const std::vector<Relation> duckdb = {
      {R"("db"."sch"."t")", {{"k", "INT"}, {"a", "INT"}, {"d", "INT"}}}};
  const std::vector<Relation> postgres = duckdb;
  const std::vector<Relation> snowflake = {
      {R"("DB"."SCH"."T")", {{"K", "INT"}, {"A", "INT"}, {"D", "INT"}}}};
  const std::vector<Relation> bigquery = {
      {"`p`.`sch`.`t`", {{"k", "INT64"}, {"a", "INT64"}, {"d", "INT64"}}}};
  // When GROUP BY names an alias, the sources of the grouped expression become group_by edges on
  // every output, and a HAVING alias adds having edges the same way. DuckDB, Snowflake and
  // PostgreSQL bind GROUP BY d to the source column d when there is one, while BigQuery binds it
  // to the alias. In PostgreSQL, g inside an expression and s in HAVING are looked up on x, bound
  // to t.g and t.s, and reported.
  const Case cases[] = {
      {"DuckDB, alias in GROUP BY and HAVING",
       DBTDialect::DUCKDB,
       duckdb,
       R"(select x.k % 10 as g, sum(x.a) as s from "db"."sch"."t" as x group by g having s > 0)",
       {"db_____sch_____model.g > db_____sch_____t.a: having",
        "db_____sch_____model.g > db_____sch_____t.k: group_by,transform",
        "db_____sch_____model.s > db_____sch_____t.a: having,transform",
        "db_____sch_____model.s > db_____sch_____t.k: group_by"}},
      {"DuckDB, source column wins over alias",
       DBTDialect::DUCKDB,
       duckdb,
       R"(select sum(x.a) as d from "db"."sch"."t" as x group by d)",
       {"db_____sch_____model.d > db_____sch_____t.a: transform",
        "db_____sch_____model.d > db_____sch_____t.d: group_by"}},
      {"Snowflake, alias in GROUP BY and HAVING",
       DBTDialect::SNOWFLAKE,
       snowflake,
       "select x.k % 10 as g, sum(x.a) as s from DB.SCH.T as x group by g having s > 0",
       {"DB_____SCH_____MODEL.G > DB_____SCH_____T.A: having",
        "DB_____SCH_____MODEL.G > DB_____SCH_____T.K: group_by,transform",
        "DB_____SCH_____MODEL.S > DB_____SCH_____T.A: having,transform",
        "DB_____SCH_____MODEL.S > DB_____SCH_____T.K: group_by"}},
      {"Snowflake, source column wins over alias",
       DBTDialect::SNOWFLAKE,
       snowflake,
       "select sum(x.a) as d from DB.SCH.T as x group by d",
       {"DB_____SCH_____MODEL.D > DB_____SCH_____T.A: transform",
        "DB_____SCH_____MODEL.D > DB_____SCH_____T.D: group_by"}},
      {"BigQuery, alias in GROUP BY and HAVING",
       DBTDialect::BIGQUERY,
       bigquery,
       "select x.k + 1 as g, sum(x.a) as s from `p`.`sch`.`t` as x group by g having s > 0",
       {"sch_____model.g > sch_____t.a: having",
        "sch_____model.g > sch_____t.k: group_by,transform",
        "sch_____model.s > sch_____t.a: having,transform",
        "sch_____model.s > sch_____t.k: group_by"}},
      {"BigQuery, alias wins over source column",
       DBTDialect::BIGQUERY,
       bigquery,
       "select x.k + 1 as d, sum(x.a) as s from `p`.`sch`.`t` as x group by d",
       {"sch_____model.d > sch_____t.k: group_by,transform",
        "sch_____model.s > sch_____t.a: transform", "sch_____model.s > sch_____t.k: group_by"}},
      {"PostgreSQL, bare alias in GROUP BY",
       DBTDialect::POSTGRES,
       postgres,
       R"(select x.k % 10 as g, sum(x.a) as s from "db"."sch"."t" as x group by g)",
       {"db_____sch_____model.g > db_____sch_____t.k: group_by,transform",
        "db_____sch_____model.s > db_____sch_____t.a: transform",
        "db_____sch_____model.s > db_____sch_____t.k: group_by"}},
      {"PostgreSQL, source column wins over alias",
       DBTDialect::POSTGRES,
       postgres,
       R"(select sum(x.a) as d from "db"."sch"."t" as x group by d)",
       {"db_____sch_____model.d > db_____sch_____t.a: transform",
        "db_____sch_____model.d > db_____sch_____t.d: group_by"}},
      // PostgreSQL reads no alias here: the name stays on the one source and is reported.
      {"PostgreSQL, no alias inside a GROUP BY expression",
       DBTDialect::POSTGRES,
       postgres,
       R"(select x.k as g, sum(x.a) as s from "db"."sch"."t" as x group by g + 1)",
       {"db_____sch_____model.g > db_____sch_____t.g: group_by",
        "db_____sch_____model.g > db_____sch_____t.k: as_is",
        "db_____sch_____model.s > db_____sch_____t.a: transform",
        "db_____sch_____model.s > db_____sch_____t.g: group_by"},
       "OptimizeError: Column 'x.g' could not be resolved in main clause. Please qualify this "
       "column.\n"},
      {"PostgreSQL, no alias in HAVING",
       DBTDialect::POSTGRES,
       postgres,
       R"(select x.k as g, sum(x.a) as s from "db"."sch"."t" as x group by x.k having s > 0)",
       {"db_____sch_____model.g > db_____sch_____t.k: as_is,group_by",
        "db_____sch_____model.g > db_____sch_____t.s: having",
        "db_____sch_____model.s > db_____sch_____t.a: transform",
        "db_____sch_____model.s > db_____sch_____t.k: group_by",
        "db_____sch_____model.s > db_____sch_____t.s: having"},
       "OptimizeError: Column 'x.s' could not be resolved in main clause. Please qualify this "
       "column.\n"},
  };
  for (const Case& c : cases)
    check(c);
}

// A subquery may read the columns of the query around it.
TEST(Binding, CorrelatedSubquery) {
  // Both relations hold k, so every u.k = t.k comparison has to tell the inner reference from the
  // outer one.
  const std::vector<Relation> relations = {{R"("db"."sch"."t")", {{"k", "INT"}, {"a", "INT"}}},
                                           {R"("db"."sch"."u")", {{"k", "INT"}, {"b", "INT"}}}};
  // EXISTS becomes a join with u's grouped keys, which is why u.k carries as_is, filter, group_by
  // and join_key together. In the scalar subquery, the outer t.k and the inner u.k only select
  // rows, so mb gets filter edges from both and a transform edge from u.b.
  const Case cases[] = {
      // EXISTS becomes a join with the grouped keys of u, so u.k is also a join key.
      {"EXISTS in WHERE of a subquery of t",
       DBTDialect::DUCKDB,
       relations,
       R"(select s.a from (select t.a from "db"."sch"."t" as t
          where exists (select 1 from "db"."sch"."u" as u where u.k = t.k)) as s)",
       {"db_____sch_____model.a > db_____sch_____t.a: as_is",
        "db_____sch_____model.a > db_____sch_____t.k: join_key",
        "db_____sch_____model.a > db_____sch_____u.k: as_is,filter,group_by,join_key"}},
      {"scalar subquery reading the outer row",
       DBTDialect::DUCKDB,
       relations,
       R"(select t.a, (select max(u.b) from "db"."sch"."u" as u where u.k = t.k) as mb
          from "db"."sch"."t" as t)",
       {"db_____sch_____model.a > db_____sch_____t.a: as_is",
        "db_____sch_____model.mb > db_____sch_____t.k: filter",
        "db_____sch_____model.mb > db_____sch_____u.b: transform",
        "db_____sch_____model.mb > db_____sch_____u.k: filter"}},
  };
  for (const Case& c : cases)
    check(c);
}

// A column alias list renames the columns of a derived table or table function by position.
TEST(Binding, ColumnAliasLists) {
  const std::vector<Relation> relations = {{R"("db"."sch"."t")", {{"k", "INT"}, {"a", "INT"}}}};
  const std::vector<Relation> snowflake = {
      {R"("DB"."SCH"."T")", {{"K", "INT"}, {"ARR", "VARIANT"}}}};
  // Alias names replace output columns in order, and with fewer names the rest keep theirs: s(x)
  // renames only k, and a stays a. Table functions work the same way: generate_series's single
  // column becomes n, a transform of its argument t.a. flatten's six columns are named by
  // position, and the fifth name, v, the one read, traces to ARR as a transform.
  const Case cases[] = {
      {"derived table star",
       DBTDialect::DUCKDB,
       relations,
       R"(select s.x, s.y from (select * from "db"."sch"."t") as s(x, y))",
       {"db_____sch_____model.x > db_____sch_____t.k: as_is",
        "db_____sch_____model.y > db_____sch_____t.a: as_is"}},
      {"derived table, fewer names than columns",
       DBTDialect::DUCKDB,
       relations,
       R"(select s.x, s.a from (select k, a from "db"."sch"."t") as s(x))",
       {"db_____sch_____model.a > db_____sch_____t.a: as_is",
        "db_____sch_____model.x > db_____sch_____t.k: as_is"}},
      {"table function",
       DBTDialect::DUCKDB,
       relations,
       R"(select t.k, g.n from "db"."sch"."t" as t, generate_series(1, t.a) as g(n))",
       {"db_____sch_____model.k > db_____sch_____t.k: as_is",
        "db_____sch_____model.n > db_____sch_____t.a: transform"}},
      {"Snowflake table function",
       DBTDialect::SNOWFLAKE,
       snowflake,
       "select t.k, f.v from DB.SCH.T as t, table(flatten(t.arr)) as f(s, k2, p, i, v, th)",
       {"DB_____SCH_____MODEL.K > DB_____SCH_____T.K: as_is",
        "DB_____SCH_____MODEL.V > DB_____SCH_____T.ARR: transform"}},
  };
  for (const Case& c : cases)
    check(c);
}

// Every level reads the column below twice: merging the levels, or pushing a level's condition
// down through the levels below, copies the first level's expression once per path, 2^depth
// times. A short chain has its links; a deep one ends in a record for the model instead of
// taking the machine's memory.
TEST(Binding, ChainsThatReadEachColumnTwice) {
  // A two-column catalog; every level below reads both k and v.
  const std::vector<Relation> relations = {{R"("db"."sch"."t")", {{"k", "INT"}, {"v", "INT"}}}};
  // Builds c0 over t filtered by k > 0, then depth CTEs, each computing v + v from the one below
  // with level_filter appended as its WHERE; the final select reads k and v from the last level.
  // chain(3, "") has c0 to c3.
  auto chain = [](int depth, const std::string& level_filter) {
    std::string sql = R"(with c0 as (select k, v from "db"."sch"."t" where k > 0))";
    for (int i = 1; i <= depth; ++i)
      sql += ", c" + std::to_string(i) + " as (select k, v + v as v from c" +
             std::to_string(i - 1) + level_filter + ")";
    return sql + " select k, v from c" + std::to_string(depth);
  };
  // The record that deep chains must end in, given with no edges at all.
  const std::string too_large = "OptimizeError: Query levels read their columns so often that "
                                "rewriting them grows too large to analyse\n";
  // At depth 3 the first level's expression is copied only 2^3 = 8 times, so the edges appear:
  // c0's k > 0 adds a filter from k to both outputs, and a per-level v > k adds filters from v as
  // well. At depth 40 there would be 2^40 copies, so the analysis stops with the record.
  const Case cases[] = {
      {"short",
       DBTDialect::DUCKDB,
       relations,
       chain(3, ""),
       {"db_____sch_____model.k > db_____sch_____t.k: as_is,filter",
        "db_____sch_____model.v > db_____sch_____t.k: filter",
        "db_____sch_____model.v > db_____sch_____t.v: transform"}},
      {"short, each level filtered",
       DBTDialect::DUCKDB,
       relations,
       chain(3, " where v > k"),
       {"db_____sch_____model.k > db_____sch_____t.k: as_is,filter",
        "db_____sch_____model.k > db_____sch_____t.v: filter",
        "db_____sch_____model.v > db_____sch_____t.k: filter",
        "db_____sch_____model.v > db_____sch_____t.v: filter,transform"}},
      {"deep", DBTDialect::DUCKDB, relations, chain(40, ""), {}, too_large},
      {"deep, each level filtered",
       DBTDialect::DUCKDB,
       relations,
       chain(40, " where v > k"),
       {},
       too_large},
  };
  for (const Case& c : cases)
    check(c);
}

} // namespace
} // namespace vellumark::lineage
