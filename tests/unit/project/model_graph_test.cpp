// The model graph from a manifest's parent map, selection by depth, and relation names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "foundation/graphs.hpp"
#include "foundation/json_reader.hpp"
#include "project/project.hpp"
#include "test_project_dir.hpp"

namespace vellumark::project {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Edge;

// Read-only source manifest; each Fixture copies it into its own target directory, so a test may
// overwrite or delete its copy without affecting the others.
const std::string MANIFEST = VELLUMARK_FIXTURES_DIR "/project/small_manifest.json";

// Each instance is a fresh temporary project root holding target/manifest.json. The directory must
// exist before copy_file, which does not create parent directories.
struct Fixture {
  testing::TempDir root;
  Fixture() {
    std::filesystem::create_directories(root.file("target"));
    std::filesystem::copy_file(MANIFEST, root.file("target/manifest.json"));
  }
  // Every call builds a new DBTProject over the same files, always at v1_4, so one fixture can
  // serve several dialects. Only the dialect can be changed by the caller.
  DBTProject project(DBTDialect dialect = DBTDialect::POSTGRES) {
    return DBTProject(root.path(), dialect, DBTVersion::v1_4);
  }
};

// Order-free comparison for selections. Duplicates collapse here, so callers check the vector's
// size as well.
std::set<std::string> as_set(const std::vector<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

// Edges point from a node to its parent: "model.p.b" -> "source.p.s.t" below means b reads from
// that source. Only models are nodes in the default graph.
TEST(ModelGraph, KeepsModelsAndReconnectsAroundEverythingElse) {
  Fixture f;
  DBTProject project = f.project();
  project.build_model_graph();
  const auto& graph = *project.model_graph;
  EXPECT_EQ(graph.nodes(),
            (std::vector<std::string>{"model.p.a", "model.p.b", "model.p.c", "model.p.d",
                                      "model.p.e", "model.p.f", "model.p.g", "model.p.h"}));
  EXPECT_EQ(graph.edges(), (std::vector<Edge>{{"model.p.a", "model.p.b"},
                                              {"model.p.d", "model.p.b"},
                                              {"model.p.g", "model.p.h"}}));

  // The first build decides; only a rebuild brings in sources and seeds.
  project.build_model_graph({.include_sources = true});
  // Without rebuild the earlier sources-free graph is kept, so the source node is still absent.
  EXPECT_FALSE(project.model_graph->has_node("source.p.s.t"));
  project.build_model_graph({.include_sources = true, .rebuild = true});
  const auto& with_sources = *project.model_graph;
  EXPECT_TRUE(with_sources.has_edge("model.p.b", "source.p.s.t"));
  EXPECT_TRUE(with_sources.has_edge("model.p.c", "source.p.s.t"));
  EXPECT_TRUE(with_sources.has_edge("model.p.f", "seed.p.raw"));
  // e has no edge to itself in the graph.
  EXPECT_FALSE(with_sources.has_edge("model.p.e", "model.p.e"));
  // 6 = the 3 model-to-model edges above, plus b and c to the source and f to the seed.
  EXPECT_EQ(with_sources.number_of_edges(), 6u);
}

TEST(ModelGraph, SelectionByDepth) {
  Fixture f;
  DBTProject project = f.project();
  // Only the manifest is mounted. get_node_list must build the graph itself when a traversal needs
  // it.
  project.mount_manifest();
  using Ids = std::vector<std::string>;
  // With no start ids the result comes from the manifest and includes tests, seeds and models in
  // its own order. It is not a walk of the model graph.
  EXPECT_EQ(project.get_node_list(std::nullopt, 3, 3),
            (Ids{"model.p.a", "model.p.b", "test.p.t1", "model.p.c", "seed.p.raw", "model.p.d",
                 "model.p.e", "model.p.q", "model.p.empty"}));
  // An empty start list gives the same 9 nodes as no list at all.
  EXPECT_EQ(project.get_node_list(Ids{}, 0, 0).size(), 9u);
  // One id at depth 0 comes back as given, whatever it is; nothing is built for it.
  EXPECT_EQ(project.get_node_list(Ids{"source.p.s.t"}, 0, 0), Ids{"source.p.s.t"});
  // The short path for a single id at depth 0 leaves the model graph unbuilt.
  EXPECT_FALSE(project.model_graph.has_value());

  // up counts parent levels and down counts child levels. nullopt on either side means no limit.
  struct Case {
    const char* name;
    Ids start;
    std::optional<int> up;
    std::optional<int> down;
    std::set<std::string> expected;
  };
  // Worked from the edges above: a's parent is b, so up 1 from a gives {a, b}. b's children are a
  // and d, so unlimited down from b gives {b, a, d}.
  const std::vector<Case> cases = {
      {"one_parent_level", {"model.p.a"}, 1, 0, {"model.p.a", "model.p.b"}},
      {"all_descendants", {"model.p.b"}, 0, std::nullopt, {"model.p.b", "model.p.a", "model.p.d"}},
      {"all_ancestors", {"model.p.d"}, std::nullopt, 0, {"model.p.d", "model.p.b"}},
      {"two_ids_depth_zero", {"model.p.a", "model.p.c"}, 0, 0, {"model.p.a", "model.p.c"}},
      {"duplicate_id_once", {"model.p.a", "model.p.a"}, 0, 0, {"model.p.a"}},
      {"seed_start_dropped", {"seed.p.raw", "model.p.f"}, 0, 0, {"model.p.f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same project serves every case. Whatever graph the first traversal builds is reused by
    // the later ones.
    auto selected = project.get_node_list(c.start, c.up, c.down);
    EXPECT_EQ(as_set(selected), c.expected);
    // as_set would hide a repeated id, so the size must also match.
    EXPECT_EQ(selected.size(), c.expected.size()); // no duplicates
  }
  // A start id outside the graph fails once the traversal needs it.
  EXPECT_THROW(project.get_node_list(Ids{"source.p.s.t", "model.p.a"}, 1, 0),
               foundation::NodeNotFoundError);
}

// Expected names come from each node's relation name when it has one (a gives "a2"), and otherwise
// from its parts. A part that is empty, as for e, leaves a trailing dot. Nodes with no usable
// name, and unknown ids, give nullopt rather than an error.
TEST(RelationName, FromRelationNameOrItsPartsPerDialect) {
  struct Case {
    const char* node;
    DBTDialect dialect;
    std::optional<std::string> expected;
  };
  // The two model.p.q cases differ in escaping. BigQuery puts a backslash before a backquote and
  // doubles a backslash. Databricks doubles the backquote and leaves the backslash as it is.
  const std::vector<Case> cases = {
      {"model.p.a", DBTDialect::POSTGRES, "db.sch.a2"},
      {"model.p.a", DBTDialect::BIGQUERY, "`db`.`sch`.`a2`"},
      {"model.p.a", DBTDialect::DATABRICKS, "`db`.`sch`.`a2`"},
      {"model.p.b", DBTDialect::BIGQUERY, "\"db\".\"sch\".\"b\""},
      {"model.p.d", DBTDialect::SNOWFLAKE, "db.sch.d"},
      {"model.p.e", DBTDialect::DUCKDB, "db.sch."},
      {"model.p.c", DBTDialect::POSTGRES, std::nullopt},
      {"model.p.empty", DBTDialect::POSTGRES, std::nullopt},
      {"model.p.missing", DBTDialect::POSTGRES, std::nullopt},
      {"source.p.s.t", DBTDialect::REDSHIFT, "db.raw.t"},
      {"source.p.nope", DBTDialect::REDSHIFT, std::nullopt},
      // A backquote inside a part cannot end its quotes.
      {"model.p.q", DBTDialect::BIGQUERY, "`d\\`b\\\\x`.`s`.`t`"},
      {"model.p.q", DBTDialect::DATABRICKS, "`d``b\\x`.`s`.`t`"},
  };
  // One fixture for all cases. A new project per case picks up that case's dialect.
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " " + std::string(foundation::to_string(c.dialect)));
    DBTProject project = f.project(c.dialect);
    EXPECT_EQ(project.get_relation_name(c.node), c.expected);
  }
}

// Deleting the file after the first mount shows that a second plain mount returns the cached
// manifest without reading the file.
TEST(Artifacts, MountCachesAndForcedReadsReplace) {
  Fixture f;
  DBTProject project = f.project();
  project.mount_manifest();
  ASSERT_TRUE(project.manifest.has_value());
  std::filesystem::remove(f.root.file("target/manifest.json"));
  project.mount_manifest(); // cached: the file is not looked at
  EXPECT_TRUE(project.manifest->contains("nodes"));

  f.root.write("target/manifest.json", "{\"nodes\": {}, \"v\": 2}");
  // force_read rereads the file even though a manifest is already held.
  project.mount_manifest({.force_read = true});
  EXPECT_EQ(project.manifest->at("v").as_int(), 2);
  // read=false with force_read drops the held manifest and does not load a new one.
  project.mount_manifest({.read = false, .force_read = true});
  EXPECT_FALSE(project.manifest.has_value());

  // The catalog takes force_run second and force_read third.
  f.root.write("target/catalog.json", "{\"nodes\": {\"x\": 1}}");
  // The first catalog is cached, so the rewrite below is seen only because of force_read.
  project.mount_catalog();
  f.root.write("target/catalog.json", "{\"nodes\": {}}");
  project.mount_catalog({.force_read = true});
  EXPECT_TRUE(project.catalog->at("nodes").empty());
  project.catalog->at("nodes").set("model.p.a", foundation::Json::object({{"columns", 1}}));
  // save_catalog writes the held catalog as compact JSON with no spaces, as the exact string check
  // shows.
  project.save_catalog();
  EXPECT_EQ(f.root.read("target/catalog.json"), "{\"nodes\":{\"model.p.a\":{\"columns\":1}}}");

  f.root.write("target/manifest.json", "{not json");
  // A parse failure during a mount leaves no manifest held, not the previous one.
  EXPECT_THROW(project.mount_manifest(), foundation::JsonParseError);
  EXPECT_FALSE(project.manifest.has_value());
}

// Without a run_results.json file, get_run_results gives JSON null but still marks run_results as
// held.
TEST(Artifacts, RunResultsAreReadAfreshAndCopiedCompact) {
  Fixture f;
  DBTProject project = f.project();
  EXPECT_TRUE(project.get_run_results().is_null());
  EXPECT_TRUE(project.run_results.has_value());
  testing::TempDir previous;
  previous.write("run_results.json",
                 "{\n  \"results\": [\n    {\"status\": \"success\"}\n  ]\n}\n");
  // The pretty-printed source file is copied into target/ in compact form. The next
  // get_run_results rereads it despite the null it held before.
  project.dump_run_results_from_dir(previous.path());
  EXPECT_EQ(f.root.read("target/run_results.json"), "{\"results\":[{\"status\":\"success\"}]}");
  EXPECT_EQ(project.get_run_results().at("results").size(), 1u);
  testing::TempDir empty;
  // A directory without run_results.json raises the filesystem error instead of writing anything.
  EXPECT_THROW(project.dump_run_results_from_dir(empty.path()), std::filesystem::filesystem_error);
}

// The path is target/ plus compiled (or run, with get_run_sql), the package name and the node's
// original file path.
TEST(CompiledSqlPath, FromPackageAndOriginalFilePath) {
  Fixture f;
  DBTProject project = f.project();
  // Failures are appended to the caller's vector instead of being thrown, and the call returns
  // nullopt.
  std::vector<foundation::VellumarkCliError> errors;
  const std::string target = f.root.path() + "/target";
  EXPECT_EQ(project.get_compiled_sql_path("model.p.b", {.errors = &errors}),
            target + "/compiled/p/models/staging/b.sql");
  EXPECT_EQ(project.get_compiled_sql_path("model.p.b", {.errors = &errors, .get_run_sql = true}),
            target + "/run/p/models/staging/b.sql");
  EXPECT_EQ(project.get_compiled_sql_path("model.p.off", {.errors = &errors}),
            target + "/compiled/p/models/off.sql");
  EXPECT_TRUE(errors.empty());
  // Both nodes give nullopt and add one error each, so the vector ends with two entries.
  EXPECT_EQ(project.get_compiled_sql_path("model.p.none", {.errors = &errors}), std::nullopt);
  EXPECT_EQ(project.get_compiled_sql_path("model.p.missing", {.errors = &errors}), std::nullopt);
  ASSERT_EQ(errors.size(), 2u);
  // The error for an unknown node records the full id, a message using the id's last part, the
  // FILE_NOT_FOUND type and the project's dialect.
  EXPECT_EQ(errors[1].node_id, "model.p.missing");
  EXPECT_EQ(*errors[1].msg, "Node not found: missing");
  EXPECT_EQ(errors[1].type, foundation::VellumarkErrorType::FILE_NOT_FOUND);
  EXPECT_EQ(errors[1].dialect, DBTDialect::POSTGRES);
}

} // namespace
} // namespace vellumark::project

namespace vellumark::project {
namespace {

// dbt writes the SQL of a node that shares its file with others (a generic test declared in a
// properties file) beneath that file's path; a path ending in the file's own name is the file.
TEST(CompiledSqlPath, NodesSharingAFileLiveBeneathIt) {
  // Its own manifest, written inline, so the three path shapes can be set side by side.
  testing::TempDir root;
  root.write("target/manifest.json", R"({"nodes": {
    "test.p.not_null_a_id.c5": {"original_file_path": "models/schema.yml",
                                "path": "not_null_a_id.sql"},
    "test.p.t1": {"original_file_path": "tests/t1.sql", "path": "t1.sql"},
    "model.p.b": {"original_file_path": "models/staging/b.sql", "path": "staging/b.sql"}}})");
  DBTProject project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);
  const std::string compiled = root.path() + "/target/compiled/p/";
  // original_file_path does not end in this node's path file name, so the path is placed beneath
  // the properties file.
  EXPECT_EQ(project.get_compiled_sql_path("test.p.not_null_a_id.c5"),
            compiled + "models/schema.yml/not_null_a_id.sql");
  // Here original_file_path already ends in t1.sql, so it is used as it stands.
  EXPECT_EQ(project.get_compiled_sql_path("test.p.t1"), compiled + "tests/t1.sql");
  EXPECT_EQ(project.get_compiled_sql_path("model.p.b"), compiled + "models/staging/b.sql");
}

} // namespace
} // namespace vellumark::project
