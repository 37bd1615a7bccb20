// The SQL preparation of the whole example project with real dbt (1.7 in-process, 1.4 through
// its executable): every model is processed, and the broken models added to it get exactly
// their records.
#include <gtest/gtest.h>

#include <set>

#include "../../unit/project/test_project_dir.hpp"
#include "../cli/cli_support.hpp"
#include "broken_models.hpp"
#include "lineage/polyparse.hpp"
#include "project/project.hpp"

namespace vellumark::e2e {
namespace {

using foundation::DBTDialect;

struct Versions {
  DbtSetup dbt;
  foundation::DBTVersion version;
};

void PrintTo(const Versions& versions, std::ostream* os) {
  *os << "dbt " << versions.dbt.version;
}

class PolyparseShop : public ::testing::TestWithParam<Versions> {};

TEST_P(PolyparseShop, EveryModelProcessedAndBrokenOnesRecorded) {
  TempDir dir;
  const Versions& setup = GetParam();
  fs::path shop = copy_example(dir.path(), setup.dbt, /*built=*/true);
  add_broken_models(shop);
  auto env = dbt_env(setup.dbt, shop);
  project::testing::ScopedEnv path("PATH", *env.at("PATH"));
  project::testing::ScopedEnv profiles("DBT_PROFILES_DIR", *env.at("DBT_PROFILES_DIR"));
  project::testing::ScopedEnv tracking("DO_NOT_TRACK", std::string("1"));
  project::testing::ScopedEnv python("VELLUMARK_PYTHON", std::nullopt);

  project::DBTProject proj(shop.string(), DBTDialect::DUCKDB, setup.version,
                           (shop / "target").string());
  // The manifest of the build does not know the new models yet.
  project::ToolResult parsed = proj.dbt_parse();
  ASSERT_TRUE(parsed.success) << parsed.out << parsed.err;
  proj.mount_manifest({.force_read = true});
  proj.mount_catalog();

  lineage::PolyparseResult result = lineage::polyparse(proj, std::nullopt, 0, 1);

  std::set<std::string> models, processed;
  for (const auto& [id, relation] : result.node_lookup) {
    if (id.starts_with("model."))
      models.insert(*result.find_replace_dict.find(relation));
  }
  for (const auto& [placeholder, text] : result.compiled_sql_replaced) {
    processed.insert(placeholder);
    EXPECT_NE(result.compiled_ast_replaced.find(placeholder), nullptr);
    EXPECT_FALSE(text.empty());
  }
  // Every model but the three that have no tree (parse error, no contents, join error).
  EXPECT_EQ(processed.size() + 3, models.size());
  for (const auto& p : processed)
    EXPECT_TRUE(models.count(p)) << p;

  std::vector<std::string> got, want;
  for (const auto& e : result.errors) {
    got.push_back(e.node_id + " " + std::string(foundation::to_string(e.type)));
    EXPECT_EQ(e.dialect, DBTDialect::DUCKDB);
    EXPECT_TRUE(e.context.has_value());
    for (const auto& model : broken_models()) {
      if (model.node_id == e.node_id && !model.msg.empty()) {
        EXPECT_EQ(e.msg.value_or(""), model.msg);
      }
    }
  }
  for (const auto& model : broken_models())
    want.push_back(model.node_id + " " + model.type);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // The catalog's columns of the built models, keyed by placeholder.
  const auto* orders = result.schema_replaced.find("shop_____main_____order_totals");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->at(0).first, "order_id");
}

INSTANTIATE_TEST_SUITE_P(
    DbtVersions, PolyparseShop,
    ::testing::Values(Versions{{"1.7", "VELLUMARK_DBT17_BIN"}, foundation::DBTVersion::v1_7},
                      Versions{{"1.4", "VELLUMARK_DBT14_BIN"}, foundation::DBTVersion::v1_4}),
    [](const auto& info) {
      return info.param.dbt.version == "1.7" ? std::string("InProcess17")
                                             : std::string("Executable14");
    });

} // namespace
} // namespace vellumark::e2e
