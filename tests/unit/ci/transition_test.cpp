// The CI project pair without dbt (no deferral, no deps) and the CI schema name.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "ci/slim_ci_run.hpp"
#include "ci/transition.hpp"
#include "ci_test_support.hpp"
#include "foundation/json_file.hpp"

namespace vellumark::ci {
namespace {

using foundation::Json;
using testing::TempDir;
namespace fs = std::filesystem;

// Trailing separators are ignored before the last component is dropped. "/target" leaves the root,
// and a bare "target" leaves an empty path.
TEST(ArtifactsParent, TrailingSeparatorsDoNotChangeTheRoot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"artifacts/root/target", "artifacts/root"},
      {"artifacts/root/target/", "artifacts/root"},
      {"artifacts/root/target//", "artifacts/root"},
      {"/abs/main/target", "/abs/main"},
      {"/target", "/"},
      {"target", ""},
      {"target/", ""},
  };
  for (const auto& [dir, parent] : cases)
    EXPECT_EQ(artifacts_parent(dir), parent) << dir;
}

// Accepts only ASCII letters, digits and underscores, within MAX_CI_SCHEMA_LENGTH. The cast to
// unsigned char keeps std::isalnum defined for bytes above 127.
bool safe_identifier(const std::string& name) {
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return false;
  }
  return name.size() <= MAX_CI_SCHEMA_LENGTH;
}

TEST(CiSchemaName, SafeAndDistinct) {
  // Ids made only of letters, digits and underscores are appended to "vellumark_ci_" unchanged.
  EXPECT_EQ(ci_schema_name("12"), "vellumark_ci_12");
  EXPECT_EQ(ci_schema_name("acme_data_dbt_models_7"), "vellumark_ci_acme_data_dbt_models_7");
  const std::string long_a(80, 'a');
  // The ids differ only in punctuation, hold quotes and semicolons, share an 80-character start
  // and differ only in their last character, or are empty. Each must map to its own safe name.
  const std::vector<std::string> ids = {
      "acme-data/models/7",
      "acme_data/models/7",
      "acme.data_models_7",
      "x\"; drop schema y; --",
      long_a + "1",
      long_a + "2",
      "",
  };
  std::set<std::string> names;
  for (const auto& id : ids) {
    const std::string name = ci_schema_name(id);
    EXPECT_TRUE(safe_identifier(name)) << name;
    EXPECT_EQ(name.rfind("vellumark_ci_", 0), 0u) << name;
    names.insert(name);
  }
  names.insert(ci_schema_name("acme_data_models_7"));
  // "acme_data_models_7", already safe, must also differ from the name of "acme-data/models/7", so
  // all eight names are distinct.
  EXPECT_EQ(names.size(), ids.size() + 1);
}

// The previous run's results are copied into a PR target directory that does not exist yet, and
// are loaded from there.
TEST(Transition, PreviousResultsLandInAMissingTargetDirectory) {
  TempDir dir;
  fs::create_directories(dir.path() / "main" / "target");
  fs::create_directories(dir.path() / "pr");
  fs::create_directories(dir.path() / "last");
  const Json previous = Json::object({{"results", Json::array()}, {"elapsed_time", 1.5}});
  foundation::save_json_file(dir.path() / "last" / "run_results.json", previous);

  // The main path is given with and without a trailing slash; both must lead to the same project
  // root.
  for (const std::string main : {"main/target", "main/target/"}) {
    // The PR target is removed so that each pass starts with it missing.
    fs::remove_all(dir.path() / "pr" / "target");
    auto pair = DBTTransition::create_for_ci(
        (dir.path() / "pr").string(), (dir.path() / "pr" / "target").string(),
        (dir.path() / main).string(), foundation::DBTDialect::DUCKDB, foundation::DBTVersion::v1_7,
        {.deps = false, .defer = false, .artifacts_dir_last_run = (dir.path() / "last").string()});
    EXPECT_EQ(fs::path(pair.before.dbt_root_path), dir.path() / "main") << main;
    // With deferral off, the PR project gets no deferral path and the main project loads no
    // manifest.
    EXPECT_FALSE(pair.after.deferral_target_path.has_value());
    EXPECT_FALSE(pair.before.manifest.has_value());
    ASSERT_TRUE(pair.after.run_results.has_value());
    EXPECT_EQ(*pair.after.run_results, previous);
    // The previous results are written to the PR target as a file as well as loaded in memory.
    EXPECT_EQ(foundation::load_json_file(dir.path() / "pr" / "target" / "run_results.json"),
              previous);
  }

  // An empty previous-run directory counts as none.
  auto pair = DBTTransition::create_for_ci(
      (dir.path() / "pr").string(), (dir.path() / "pr" / "target").string(),
      (dir.path() / "main" / "target").string(), foundation::DBTDialect::DUCKDB,
      foundation::DBTVersion::v1_7,
      {.deps = false, .defer = false, .artifacts_dir_last_run = std::string()});
  // The empty string for the previous-run directory leaves the PR project without run results.
  EXPECT_FALSE(pair.after.run_results.has_value());
  // A PR project directory that does not exist makes the pair fail to build.
  EXPECT_THROW(DBTTransition::create_for_ci(
                   (dir.path() / "nowhere").string(), "t", (dir.path() / "main/target").string(),
                   foundation::DBTDialect::DUCKDB, foundation::DBTVersion::v1_7,
                   {.deps = false, .defer = false, .artifacts_dir_last_run = std::nullopt}),
               std::exception);
}

} // namespace
} // namespace vellumark::ci
