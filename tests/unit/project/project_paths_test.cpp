// Construction of the project model and the paths it resolves.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "foundation/error.hpp"
#include "project/project.hpp"
#include "test_project_dir.hpp"

namespace vellumark::project {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;

// dbt1_5 is true from 1.5 on, and dbt1_6 from 1.6 on.
TEST(DBTProjectConstruction, VersionFlags) {
  struct Case {
    DBTVersion version;
    bool dbt1_5;
    bool dbt1_6;
  };
  testing::TempDir root;
  for (const auto& c : std::vector<Case>{{DBTVersion::v1_3, false, false},
                                         {DBTVersion::v1_4, false, false},
                                         {DBTVersion::v1_5, true, false},
                                         {DBTVersion::v1_6, true, true},
                                         {DBTVersion::v1_7, true, true}}) {
    DBTProject project(root.path(), DBTDialect::POSTGRES, c.version);
    EXPECT_EQ(project.dbt1_5, c.dbt1_5) << foundation::to_string(c.version);
    EXPECT_EQ(project.dbt1_6, c.dbt1_6) << foundation::to_string(c.version);
  }
}

TEST(DBTProjectConstruction, TargetDirectoryRules) {
  struct Case {
    const char* name;
    std::optional<std::string> yml;
    std::optional<std::string> env; // DBT_TARGET_PATH
    std::optional<std::string> target_arg;
    DBTVersion version;
    std::string expected; // "R" is the project root
  };
  // Precedence is argument, then DBT_TARGET_PATH, then target-path in dbt_project.yml, then
  // "target". target-path is honoured for 1.3 and 1.6 but ignored for 1.7. An empty variable gives
  // the root followed by a slash, while an empty argument counts as not given.
  const std::vector<Case> cases = {
      {"no_yml", std::nullopt, std::nullopt, std::nullopt, DBTVersion::v1_7, "R/target"},
      {"yml_target_path_1_6", "target-path: out\n", std::nullopt, std::nullopt, DBTVersion::v1_6,
       "R/out"},
      {"yml_target_path_1_3", "target-path: out\n", std::nullopt, std::nullopt, DBTVersion::v1_3,
       "R/out"},
      {"yml_target_path_ignored_1_7", "target-path: out\n", std::nullopt, std::nullopt,
       DBTVersion::v1_7, "R/target"},
      {"empty_yml", "", std::nullopt, std::nullopt, DBTVersion::v1_4, "R/target"},
      {"env_relative_wins_over_yml", "target-path: out\n", "envdir", std::nullopt, DBTVersion::v1_5,
       "R/envdir"},
      {"env_absolute", std::nullopt, "/abs/elsewhere", std::nullopt, DBTVersion::v1_5,
       "/abs/elsewhere"},
      {"env_empty", std::nullopt, "", std::nullopt, DBTVersion::v1_5, "R/"},
      {"argument_wins", "target-path: out\n", "envdir", "/given/t", DBTVersion::v1_5, "/given/t"},
      {"empty_argument_is_not_given", std::nullopt, std::nullopt, "", DBTVersion::v1_5, "R/target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    if (c.yml) {
      root.write("dbt_project.yml", *c.yml);
    }
    testing::ScopedEnv env("DBT_TARGET_PATH", c.env);
    DBTProject project(root.path(), DBTDialect::DUCKDB, c.version, c.target_arg);
    // "R" at the front is replaced by the temporary root's path, so "R/out" becomes root + "/out".
    std::string expected = c.expected[0] == 'R' ? root.path() + c.expected.substr(1) : c.expected;
    EXPECT_EQ(*project.target_path, expected);
    // Avoids a double slash when the target already ends in one, as in env_empty: root + "/" then
    // gives root + "/manifest.json".
    std::string base = expected.back() == '/' ? expected : expected + "/";
    EXPECT_EQ(project.manifest_path, base + "manifest.json");
    EXPECT_EQ(project.catalog_path, base + "catalog.json");
    EXPECT_EQ(project.compiled_sql_path, base + "compiled");
    EXPECT_EQ(project.run_sql_path, base + "run");
    // Every artifact path is derived from the resolved target directory.
    EXPECT_EQ(project.run_results_path, base + "run_results.json");
  }
}

TEST(DBTProjectConstruction, RelativeDirectoriesResolveAgainstWorkingDirectory) {
  testing::TempDir root;
  testing::TempDir cwd;
  auto before = std::filesystem::current_path();
  // Relative arguments resolve against the working directory, not the project root. The working
  // directory is restored before any check can fail and return early.
  std::filesystem::current_path(cwd.path());
  DBTProject project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_7, "rel/t", "./d/../state");
  std::filesystem::current_path(before);
  EXPECT_EQ(*project.target_path, cwd.path() + "/rel/t");
  // "./d/../state" is normalised to cwd + "/state".
  EXPECT_EQ(*project.deferral_target_path, cwd.path() + "/state");
  EXPECT_EQ(project.manifest_path, cwd.path() + "/rel/t/manifest.json");
}

TEST(DBTProjectConstruction, MacroAndPackagePaths) {
  struct Case {
    const char* name;
    std::optional<std::string> yml;
    std::string macros;   // relative to the root
    std::string packages; // relative to the root
  };
  // "macros" is kept if it is listed anywhere. Otherwise the first entry is taken as written, so
  // "macros/" is not treated as "macros". An empty list keeps the default.
  const std::vector<Case> cases = {
      {"no_yml", std::nullopt, "macros", "dbt_packages"},
      {"default_listed_later", "macro-paths: [lib, macros]\n", "macros", "dbt_packages"},
      {"first_entry", "macro-paths: [lib, other]\npackages-install-path: pkgs\n", "lib", "pkgs"},
      {"trailing_separator_differs", "macro-paths: [macros/, lib]\n", "macros/", "dbt_packages"},
      {"empty_list_keeps_default", "macro-paths: []\n", "macros", "dbt_packages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    if (c.yml) {
      root.write("dbt_project.yml", *c.yml);
    }
    DBTProject project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);
    EXPECT_EQ(project.macro_path, root.path() + "/" + c.macros);
    // packages_path stays empty until get_packages_path computes it and keeps the result.
    EXPECT_FALSE(project.packages_path.has_value());
    EXPECT_EQ(project.get_packages_path(), root.path() + "/" + c.packages);
    EXPECT_EQ(*project.packages_path, root.path() + "/" + c.packages);
  }
}

TEST(DBTProjectConstruction, MissingProjectAndAbsentMembers) {
  testing::TempDir parent;
  std::string missing = parent.path() + "/nope/../gone";
  // With artifacts required too: the missing directory is named before any dbt run.
  for (bool artifacts_req : {false, true}) {
    try {
      // Construction fails on the missing directory whatever the two artifact flags are.
      DBTProject project(missing, DBTDialect::DUCKDB, DBTVersion::v1_7, std::nullopt, std::nullopt,
                         artifacts_req, artifacts_req);
      FAIL() << "no error";
    } catch (const foundation::VellumarkError& error) {
      // The message names the normalised path: "nope/../gone" becomes parent + "/gone".
      EXPECT_EQ(std::string(error.what()), "Project path do not exist: " + parent.path() + "/gone");
    }
  }
  DBTProject project(parent.path(), DBTDialect::SNOWFLAKE, DBTVersion::v1_6);
  EXPECT_FALSE(project.deferral_target_path.has_value());
  EXPECT_FALSE(project.manifest.has_value());
  EXPECT_FALSE(project.catalog.has_value());
  EXPECT_FALSE(project.model_graph.has_value());
  // Without dbt_project.yml, every optional artifact stays empty and the yml value is null.
  EXPECT_TRUE(project.dbt_project_yml.is_null());
  EXPECT_EQ(DBTProject::max_threads, 4);
}

TEST(DBTProjectConstruction, ReadsDbtProjectYmlWithTypedScalars) {
  testing::TempDir root;
  root.write("dbt_project.yml",
             "# comment\nname: shop\nversion: '1.0'\nconfig-version: 2\nprofile: shop\n"
             "vars:\n  flag: true\n  nothing: ~\n  ratio: 0.5\n");
  DBTProject project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);
  const auto& yml = project.dbt_project_yml;
  EXPECT_EQ(yml.at("version").as_string(), "1.0");
  EXPECT_EQ(yml.at("config-version").as_int(), 2);
  EXPECT_TRUE(yml.at("vars").at("flag").as_bool());
  EXPECT_TRUE(yml.at("vars").at("nothing").is_null());
  EXPECT_DOUBLE_EQ(yml.at("vars").at("ratio").as_double(), 0.5);
  // Quoted '1.0' stays a string, other scalars get their YAML types, and keys keep file order.
  EXPECT_EQ(yml.as_object().keys(),
            (std::vector<std::string>{"name", "version", "config-version", "profile", "vars"}));
}

} // namespace
} // namespace vellumark::project
