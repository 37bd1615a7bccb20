// The preparation of a project's SQL on a small project whose artifacts and compiled SQL are
// on disk already (no dbt run): placeholders, schema, file paths, which nodes are analysed and
// the records of broken models.
#include <gtest/gtest.h>

#include "../project/test_project_dir.hpp"
#include "lineage/polyparse.hpp"
#include "project/project.hpp"

namespace vellumark::lineage {
namespace {

using foundation::DBTDialect;

// Nine nodes and two sources, one for each way polyparse treats a node. There is a model whose raw
// code is only a newline, one with a null relation name, one whose compiled code is blank, one
// with raw code but no compiled file, a test, a seed, and a source whose unquoted relation name is
// the orders model's table.
constexpr const char* MANIFEST = R"({
  "nodes": {
    "model.p.orders": {"resource_type": "model", "unique_id": "model.p.orders",
      "original_file_path": "models/orders.sql", "relation_name": "\"db\".\"main\".\"orders\""},
    "model.p.report": {"resource_type": "model", "unique_id": "model.p.report",
      "original_file_path": "models/report.sql", "relation_name": "\"db\".\"main\".\"report\""},
    "model.p.empty": {"resource_type": "model", "unique_id": "model.p.empty",
      "original_file_path": "models/empty.sql", "relation_name": "\"db\".\"main\".\"empty\"",
      "raw_code": "\n"},
    "model.p.eph": {"resource_type": "model", "unique_id": "model.p.eph",
      "original_file_path": "models/eph.sql", "relation_name": null},
    "model.p.hollow": {"resource_type": "model", "unique_id": "model.p.hollow",
      "original_file_path": "models/hollow.sql", "relation_name": "\"db\".\"main\".\"hollow\"",
      "raw_code": "{{ config(enabled=true) }}", "compiled": true, "compiled_code": " \n"},
    "model.p.lost": {"resource_type": "model", "unique_id": "model.p.lost",
      "original_file_path": "models/lost.sql", "relation_name": "\"db\".\"main\".\"lost\"",
      "raw_code": "select 1 as one"},
    "model.p.legacy_reader": {"resource_type": "model", "unique_id": "model.p.legacy_reader",
      "original_file_path": "models/legacy_reader.sql",
      "relation_name": "\"db\".\"main\".\"legacy_reader\"",
      "depends_on": {"nodes": ["source.p.legacy.orders"]}},
    "seed.p.raw": {"resource_type": "seed", "unique_id": "seed.p.raw",
      "original_file_path": "seeds/raw.csv", "relation_name": "\"db\".\"main\".\"raw\""},
    "test.p.t1": {"resource_type": "test", "unique_id": "test.p.t1",
      "original_file_path": "models/x.yml", "relation_name": null}
  },
  "sources": {
    "source.p.app.pay": {"resource_type": "source", "unique_id": "source.p.app.pay",
      "original_file_path": "models/_sources.yml", "relation_name": "\"db\".\"main\".\"pay\""},
    "source.p.legacy.orders": {"resource_type": "source", "unique_id": "source.p.legacy.orders",
      "original_file_path": "models/_sources.yml", "relation_name": "db.main.orders"}
  },
  "parent_map": {
    "model.p.orders": ["seed.p.raw", "source.p.app.pay"],
    "model.p.report": ["model.p.orders"],
    "model.p.empty": [],
    "model.p.eph": [],
    "model.p.hollow": [],
    "model.p.lost": [],
    "model.p.legacy_reader": ["source.p.legacy.orders"],
    "seed.p.raw": [],
    "source.p.app.pay": [],
    "source.p.legacy.orders": []
  }
})";

// The orders columns are mixed case here, and the schema expectations below find them lower-cased,
// types included. Report, legacy_reader and the other models have no catalog entry.
constexpr const char* CATALOG = R"({
  "nodes": {
    "model.p.orders": {"unique_id": "model.p.orders",
      "columns": {"ID": {"type": "INTEGER"}, "Amount": {"type": "DOUBLE"}}},
    "seed.p.raw": {"unique_id": "seed.p.raw", "columns": {"id": {"type": "INTEGER"}}}
  },
  "sources": {
    "source.p.app.pay": {"unique_id": "source.p.app.pay",
      "columns": {"id": {"type": "INTEGER"}, "cents": {"type": "BIGINT"}}},
    "source.p.legacy.orders": {"unique_id": "source.p.legacy.orders",
      "columns": {"id": {"type": "INTEGER"}, "amount": {"type": "DOUBLE"}}}
  }
})";

// Writes the project file, both artifacts and compiled SQL for three models, then builds the
// DBTProject on the target directory. Every other model has no compiled file.
class Polyparse : public ::testing::Test {
protected:
  void SetUp() override {
    dir_.write("dbt_project.yml", "name: p\nprofile: p\n");
    dir_.write("target/manifest.json", MANIFEST);
    dir_.write("target/catalog.json", CATALOG);
    // Orders joins raw and pay, and the catalog covers every column it reads, so it gets no
    // record.
    dir_.write("target/compiled/p/models/orders.sql",
               "select r.id, p.cents / 100.0 as amount\nfrom \"db\".\"main\".\"raw\" r\n"
               "join \"db\".\"main\".\"pay\" p on p.id = r.id\n");
    // Report reads o.nope, which the orders catalog lacks, and an unqualified nope2 over a
    // two-table join; each of these gets its own OptimizeError record below.
    dir_.write("target/compiled/p/models/report.sql",
               "select o.id, o.amount, o.nope from \"db\".\"main\".\"orders\" o\n"
               "join \"db\".\"main\".\"raw\" r on r.id = o.id where nope2 > 0\n");
    // Reads the orders table through the source declared over it.
    dir_.write("target/compiled/p/models/legacy_reader.sql",
               "select id, db.main.orders.nope from db.main.orders\n");
    // dbt writes no compiled file for an empty model.
    proj_ = std::make_unique<project::DBTProject>(
        dir_.path(), DBTDialect::DUCKDB, foundation::DBTVersion::v1_7, dir_.file("target"));
  }

  project::testing::TempDir dir_;
  std::unique_ptr<project::DBTProject> proj_;
};

// Collects each entry's first element in iteration order, so a comparison checks both which keys
// exist and their order.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> out;
  for (const auto& entry : map)
    out.push_back(entry.first);
  return out;
}

TEST_F(Polyparse, WholeProjectAnalysesModelsOnly) {
  // No dbt to compile the model whose compiled file is missing.
  project::testing::ScopedEnv no_dbt("VELLUMARK_PYTHON", dir_.file("no-such-python"));
  // std::nullopt asks for the whole project, unlike the id list the next test passes.
  PolyparseResult r = polyparse(*proj_, std::nullopt, 0, 1);
  // Keys follow manifest order, nodes and then sources. Eph and the test node, both with a null
  // relation name, are missing.
  EXPECT_EQ(keys_of(r.node_lookup),
            (std::vector<std::string>{"model.p.orders", "model.p.report", "model.p.empty",
                                      "model.p.hollow", "model.p.lost", "model.p.legacy_reader",
                                      "seed.p.raw", "source.p.app.pay", "source.p.legacy.orders"}));
  // The quoted relation maps to a placeholder that joins its parts with five underscores and drops
  // the quotes.
  EXPECT_EQ(*r.find_replace_dict.find("\"db\".\"main\".\"pay\""), "db_____main_____pay");
  // The source over the orders model's table is a node of its own.
  EXPECT_EQ(*r.node_placeholders.find("model.p.orders"), "db_____main_____orders");
  // Two relation names for one table get distinct placeholders. The orders model comes first in
  // the lookup and keeps the plain one, while the source declared over the same table gets the _2
  // suffix.
  EXPECT_EQ(*r.node_placeholders.find("source.p.legacy.orders"), "db_____main_____orders_2");
  // Only models whose compiled SQL has content are stored, keyed by placeholder in lookup order.
  // Lost, empty and hollow are absent.
  EXPECT_EQ(keys_of(r.compiled_sql_replaced),
            (std::vector<std::string>{"db_____main_____orders", "db_____main_____report",
                                      "db_____main_____legacy_reader"}));
  // legacy_reader names the table by the source's unquoted relation, so after replacement its text
  // points at the source's _2 placeholder and not at the orders model's.
  EXPECT_NE(r.compiled_sql_replaced.find("db_____main_____legacy_reader")
                ->find("db_____main_____orders_2"),
            std::string::npos);
  // The schema keeps lookup order and holds only catalogued relations, so report and legacy_reader
  // are missing from it.
  EXPECT_EQ(keys_of(r.schema_replaced),
            (std::vector<std::string>{"db_____main_____orders", "db_____main_____raw",
                                      "db_____main_____pay", "db_____main_____orders_2"}));
  // The second orders column is the catalog's "Amount" of type DOUBLE, with both the name and the
  // type lower-cased.
  EXPECT_EQ(r.schema_replaced.find("db_____main_____orders")->at(1),
            (std::pair<std::string, std::string>{"amount", "double"}));
  // No compile and no record for the seed and the sources; each broken model's records, under
  // its own id, naming relations by their names.
  // The runner's message goes on to say where it looked; its start is what matters here.
  std::vector<std::string> got;
  // Each record becomes its id, its type name and its message, cut before ": --version" so the
  // path the runner probed stays out of the comparison.
  for (const auto& e : r.errors) {
    const std::string msg = e.msg.value_or("");
    got.push_back(e.node_id + " " + std::string(foundation::to_string(e.type)) + " " +
                  msg.substr(0, msg.find(": --version")));
  }
  // The whole vector is compared, so this order is exact: lost's compile failure, report's two
  // optimise records, the two no-content models, then legacy_reader. The seed, the sources and eph
  // get none.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "model.p.lost FileNotFoundError Compiled SQL not found for lost: dbt 1.5 "
                     "runner not installed",
                     "model.p.report OptimizeError Column 'o.nope' could not be resolved in main "
                     "clause. Please qualify this column.",
                     "model.p.report OptimizeError Ambiguous column 'nope2' in main clause. "
                     "Please qualify this column.",
                     "model.p.empty NoContentsError Model has no contents",
                     "model.p.hollow NoContentsError Model has no contents",
                     "model.p.legacy_reader OptimizeError Column 'db.main.orders.nope' could not "
                     "be resolved in main clause. Please qualify this column."}));
  // Nine entries, as many as node_lookup has keys.
  EXPECT_EQ(r.table_nodes_original_file_paths.size(), 9u);
}

// The file paths below include the seed and the source that orders reads, which a model graph
// built without sources and seeds does not hold.
TEST_F(Polyparse, OneModelAsTheValidationAsksForIt) {
  // A graph built earlier in the command without sources and seeds is not reused.
  proj_->build_model_graph({.include_sources = false});
  // Only orders is analysed, so the records that report and legacy_reader gave in the
  // whole-project run never appear.
  PolyparseResult r = polyparse(*proj_, std::vector<std::string>{"model.p.orders"}, 0, 0);
  EXPECT_EQ(keys_of(r.compiled_sql_replaced), std::vector<std::string>{"db_____main_____orders"});
  EXPECT_TRUE(r.errors.empty());
  // The paths cover orders and its parents from parent_map, and the source's path is the yml file
  // that declares it.
  EXPECT_EQ(keys_of(r.table_nodes_original_file_paths),
            (std::vector<std::string>{"model.p.orders", "seed.p.raw", "source.p.app.pay"}));
  EXPECT_EQ(*r.table_nodes_original_file_paths.find("source.p.app.pay"), "models/_sources.yml");
  // The schema still covers the whole project.
  EXPECT_EQ(r.schema_replaced.size(), 4u);
  // table_dag holds only the requested model, while the file paths also reach its parents.
  EXPECT_EQ(r.table_dag.nodes(), std::vector<std::string>{"model.p.orders"});
  // Orders is kept as a parsed tree under its placeholder as well as as text.
  const sql::Tree& tree = *r.compiled_ast_replaced.find("db_____main_____orders")->get();
  EXPECT_NE(tree.root(), nullptr);
}

} // namespace
} // namespace vellumark::lineage
