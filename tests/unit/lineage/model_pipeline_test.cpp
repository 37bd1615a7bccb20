// The per-model part of a lineage request on several threads: the results reach the caller in
// job order whoever finishes first, and the composed graph and the records are those of one
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "../project/test_project_dir.hpp"
#include "foundation/json_writer.hpp"
#include "lineage/model_pipeline.hpp"
#include "lineage/ordered_pool.hpp"
#include "project/project.hpp"

namespace vellumark::lineage {
namespace {

using foundation::Json;

TEST(RunInOrder, TakesResultsInJobOrderWhateverFinishesFirst) {
  for (std::size_t threads : {1, 2, 5}) {
    std::vector<std::size_t> taken;
    // Early jobs are the slowest, so later ones finish first.
    run_in_order<std::size_t>(
        40, threads,
        [](std::size_t i) {
          if (i < 6)
            std::this_thread::sleep_for(std::chrono::milliseconds(6 - i));
          return i * 10;
        },
        [&](std::size_t i, std::size_t&& result) {
          EXPECT_EQ(result, i * 10);
          taken.push_back(i);
        });
    ASSERT_EQ(taken.size(), 40u) << threads << " threads";
    for (std::size_t i = 0; i < taken.size(); ++i)
      EXPECT_EQ(taken[i], i) << threads << " threads";
  }
}

TEST(RunInOrder, AFailureReachesTheCallerAtItsTurnAndStopsTheRest) {
  for (std::size_t threads : {1, 3}) {
    std::atomic<std::size_t> started = 0;
    std::vector<std::size_t> taken;
    EXPECT_THROW(run_in_order<int>(
                     1000, threads,
                     [&](std::size_t i) {
                       ++started;
                       if (i == 4)
                         throw std::runtime_error("job 4");
                       return 0;
                     },
                     [&](std::size_t i, int&&) { taken.push_back(i); }),
                 std::runtime_error);
    EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2, 3})) << threads << " threads";
    // Workers run a bounded window ahead of the caller, not through every job.
    EXPECT_LT(started.load(), 1000u) << threads << " threads";
  }
}

// A chain of models m00 <- m01 <- ... over a seed, listed in the manifest in an order of its
// own, with a few that cannot be parsed.
constexpr int MODELS = 24;
bool broken(int i) {
  return i == 3 || i == 11 || i == 17;
}
constexpr int DEEP = 20; // nested near the parser's bound: deep recursion on a worker's stack

std::string model_sql(int i, const std::string& upstream) {
  const std::string relation = "\"db\".\"main\".\"" + upstream + "\"";
  if (broken(i))
    return "select id,, v from " + relation + "\n";
  if (i == DEEP) {
    std::string value = "u.v";
    std::string from = relation + " u";
    for (int level = 0; level < 160; ++level)
      from = "(select u.id, u.v from " + from + ") u";
    for (int level = 0; level < 60; ++level)
      value = "(" + value + " + 1)";
    return "select u.id, " + value + " as v from " + from + "\n";
  }
  return "with up as (select u.id, u.v from " + relation +
         " u where u.id > 0)\nselect up.id, up.v + 1 as v from up\n";
}
std::string model_name(int i) {
  return (i < 10 ? "m0" : "m") + std::to_string(i);
}
int manifest_position(int k) {
  return (k * 7) % MODELS;
} // a permutation of 0..23

class ModelPipeline : public ::testing::Test {
protected:
  void SetUp() override {
    Json nodes = Json::object();
    Json parents = Json::object();
    Json catalog_nodes = Json::object();
    auto add = [&](const std::string& id, const std::string& type, const std::string& name,
                   const std::string& file, Json parent_list) {
      Json record = Json::object();
      record.set("resource_type", Json(type));
      record.set("unique_id", Json(id));
      record.set("original_file_path", Json(file));
      record.set("relation_name", Json("\"db\".\"main\".\"" + name + "\""));
      nodes.set(id, std::move(record));
      parents.set(id, std::move(parent_list));
      Json columns = Json::object();
      for (const char* column : {"id", "v"}) {
        Json type_of = Json::object();
        type_of.set("type", Json("INTEGER"));
        columns.set(column, std::move(type_of));
      }
      Json entry = Json::object();
      entry.set("unique_id", Json(id));
      entry.set("columns", std::move(columns));
      catalog_nodes.set(id, std::move(entry));
    };
    add("seed.p.raw", "seed", "raw", "seeds/raw.csv", Json::array());
    for (int k = 0; k < MODELS; ++k) {
      const int i = manifest_position(k);
      const std::string upstream = i == 0 ? "raw" : model_name(i - 1);
      const std::string upstream_id = i == 0 ? "seed.p.raw" : "model.p." + model_name(i - 1);
      add("model.p." + model_name(i), "model", model_name(i), "models/" + model_name(i) + ".sql",
          Json::array({Json(upstream_id)}));
      dir_.write("target/compiled/p/models/" + model_name(i) + ".sql", model_sql(i, upstream));
    }
    Json manifest = Json::object();
    manifest.set("nodes", std::move(nodes));
    manifest.set("sources", Json::object());
    manifest.set("parent_map", std::move(parents));
    Json catalog = Json::object();
    catalog.set("nodes", std::move(catalog_nodes));
    catalog.set("sources", Json::object());
    dir_.write("dbt_project.yml", "name: p\nprofile: p\n");
    dir_.write("target/manifest.json", foundation::dumps(manifest));
    dir_.write("target/catalog.json", foundation::dumps(catalog));
    proj_ =
        std::make_unique<project::DBTProject>(dir_.path(), foundation::DBTDialect::DUCKDB,
                                              foundation::DBTVersion::v1_7, dir_.file("target"));
  }

  project::testing::TempDir dir_;
  std::unique_ptr<project::DBTProject> proj_;
};

std::string edges_of(const foundation::DiGraph& g) {
  std::string out;
  for (const auto& [u, v] : g.edges())
    out += u + ">" + v + " " + foundation::dumps(g.edge_attrs(u, v)) + "\n";
  return out;
}

TEST_F(ModelPipeline, ThreadsComposeTheGraphAndRecordsOfOneThread) {
  PreparedRequest request(*proj_, std::nullopt, 0, 0, /*use_for_lineage=*/true);
  // Downstream first, as the lineage composes them.
  std::vector<std::string> order;
  for (int i = MODELS - 1; i >= 0; --i)
    order.push_back(*request.result.node_placeholders.find("model.p." + model_name(i)));

  std::vector<foundation::VellumarkCliError> one_errors;
  const foundation::DiGraph one =
      compose_model_graphs(request, order, LineageFilter(), one_errors, 1);
  // Per model: id as is, v transformed, and the filter on id reaching v (no filter in the
  // deep one).
  EXPECT_EQ(one.number_of_edges(), 3u * (MODELS - 4) + 2) << edges_of(one);
  // Records in manifest order, not in the order the graphs are composed.
  std::vector<std::string> expected_ids;
  for (int k = 0; k < MODELS; ++k) {
    if (broken(manifest_position(k)))
      expected_ids.push_back("model.p." + model_name(manifest_position(k)));
  }
  std::vector<std::string> ids;
  for (const auto& error : one_errors)
    ids.push_back(error.node_id);
  EXPECT_EQ(ids, expected_ids);

  for (std::size_t threads : {2, 6}) {
    std::vector<foundation::VellumarkCliError> errors;
    const foundation::DiGraph many =
        compose_model_graphs(request, order, LineageFilter(), errors, threads);
    EXPECT_EQ(many.nodes(), one.nodes()) << threads << " threads";
    EXPECT_EQ(edges_of(many), edges_of(one)) << threads << " threads";
    ASSERT_EQ(errors.size(), one_errors.size());
    for (std::size_t i = 0; i < errors.size(); ++i)
      EXPECT_EQ(errors[i].to_string(), one_errors[i].to_string()) << threads << " threads";
  }
}

} // namespace
} // namespace vellumark::lineage
