// Column lineage of whole models, from compiled SQL to folded edges: how names bind on real
// warehouse SQL (bare table names, PIVOT, UNNEST, nested WITH, catalog gaps). Expected edges are
// written by hand from each warehouse's binding rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

struct Relation {
  std::string name; // as the compiled SQL writes it
  Columns columns;  // as the catalog lists them
};

const std::string MODEL = "db.sch.model";

// One model over the given relations: its folded edges ("out > in: kinds", sorted) and the
// messages of its error records.
struct Outcome {
  Lines edges;
  std::string messages;
};

Outcome lineage_of(DBTDialect dialect, const std::vector<Relation>& relations,
                   const std::string& sql) {
  OrderedTextMap<std::string> node_lookup, node_lookup_inv;
  for (std::size_t i = 0; i < relations.size(); ++i)
    node_lookup.set("model.p.r" + std::to_string(i), relations[i].name);
  node_lookup.set("model.p.model", MODEL);
  for (const auto& [id, relation] : node_lookup)
    node_lookup_inv.set(relation, id);
  OrderedTextMap<std::string> find_replace = build_find_replace_dict(node_lookup, dialect);
  SchemaReplaced schema;
  for (const Relation& r : relations)
    schema.set(*find_replace.find(r.name), r.columns);
  RelationReplacer replacer(find_replace, dialect);
  ProjectTables tables{find_replace, schema, node_lookup_inv, replacer};
  std::vector<foundation::VellumarkCliError> errors;
  ProcessedItem item = process_sql_item(MODEL, sql, dialect, tables, errors);

  Outcome out;
  for (const auto& e : errors)
    out.messages += std::string(foundation::to_string(e.type)) + ": " + e.msg.value_or("") + "\n";
  if (item.compiled_ast_replaced.empty())
    return out;
  const std::string model = *find_replace.find(MODEL);
  std::vector<ModelSource> sources =
      model_sources(item.compiled_ast_replaced.entries()[0].second->root(), model);
  rewrite_aliases(sources);
  foundation::DiGraph g =
      build_column_graph(sources, LineageFilter(std::nullopt), project::to_sql_dialect(dialect));
  foundation::DiGraph col_graph;
  if (auto cycle = fold_model_graph(g, col_graph, {model, dialect, std::nullopt}))
    out.messages += "CycleError: " + cycle->msg.value_or("") + "\n";
  col_graph.for_each_edge(
      [&](const std::string& u, const std::string& v, const foundation::Json& attrs) {
        std::vector<std::string> kinds;
        for (const auto& k : attrs.at("ntype").as_array())
          kinds.push_back(k.str());
        std::sort(kinds.begin(), kinds.end());
        std::string line = u + " > " + v + ":";
        for (std::size_t i = 0; i < kinds.size(); ++i)
          line += (i ? "," : " ") + kinds[i];
        out.edges.push_back(line);
      });
  std::sort(out.edges.begin(), out.edges.end());
  return out;
}

struct Case {
  const char* name;
  DBTDialect dialect;
  std::vector<Relation> relations;
  std::string sql;
  Lines edges;
  std::string messages = "";
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  Outcome got = lineage_of(c.dialect, c.relations, c.sql);
  EXPECT_EQ(got.edges, c.edges);
  EXPECT_EQ(got.messages, c.messages);
}

TEST(Binding, TableQualifiedByItsBareName) {
  const Case cases[] = {
      {"Snowflake, unquoted path", DBTDialect::SNOWFLAKE,
       {{R"("DB"."SCH"."T")", {{"A", "INT"}, {"B", "INT"}}}},
       "select t.a from DB.SCH.T",
       {"DB_____SCH_____MODEL.A > DB_____SCH_____T.A: as_is"}},
      {"DuckDB, quoted path", DBTDialect::DUCKDB,
       {{R"("db"."sch"."t")", {{"a", "INT"}, {"b", "INT"}}}},
       R"(select t.a from "db"."sch"."t")",
       {"db_____sch_____model.a > db_____sch_____t.a: as_is"}},
      {"BigQuery, join of two bare names", DBTDialect::BIGQUERY,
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

} // namespace
} // namespace vellumark::lineage
