// The argument lists that every dbt run receives.
#include <gtest/gtest.h>

#include "project/project.hpp"
#include "test_project_dir.hpp"

namespace vellumark::project {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using Args = std::vector<std::string>;

// One row of the table: the project's dbt version, the command words, the options handed to
// generate_run_dbt_command, and the list it must return.
struct Case {
  const char* name;
  DBTVersion version;
  Args command;
  std::optional<Args> cli_args;
  bool write_json;
  bool dbt_cache;
  bool defer;
  // Whether the project gets a deferral directory; in the table "--defer --state D" appears only
  // when both this and defer are set and the subcommand is one that defers.
  bool has_deferral_dir;
  Args expected; // "T" stands for the target directory, "D" for the deferral directory
};

// In the table, "--no-write-json" appears only when write_json is false, and a cache flag only
// when dbt_cache is false: "--cache-selected-only" up to 1.4, "--no-populate-cache" at 1.7.
// Versions 1.3 and 1.4 always add "--no-anonymous-usage-stats". Subcommands match exactly, so
// "Run" is not deferred, and only the command words decide: a "run" in cli_args leaves "debug"
// undeferred. "--target-path T" comes last whenever present; "deps" never gets it.
TEST(GenerateRunDbtCommand, BuildsDbtsArgumentListPerVersionAndSubcommand) {
  const std::vector<Case> cases = {
      {"deps_1_3",
       DBTVersion::v1_3,
       {"deps"},
       std::nullopt,
       false,
       false,
       false,
       false,
       {"--no-write-json", "--no-use-colors", "--no-anonymous-usage-stats", "--cache-selected-only",
        "deps"}},
      {"deps_1_7",
       DBTVersion::v1_7,
       {"deps"},
       std::nullopt,
       false,
       false,
       false,
       false,
       {"--no-write-json", "--no-use-colors", "--no-populate-cache", "deps"}},
      {"docs_json_and_cache",
       DBTVersion::v1_5,
       {"docs", "generate"},
       std::nullopt,
       true,
       true,
       false,
       false,
       {"--no-use-colors", "docs", "generate", "--target-path", "T"}},
      {"parse_ignores_defer",
       DBTVersion::v1_7,
       {"parse"},
       std::nullopt,
       false,
       false,
       true,
       false,
       {"--no-write-json", "--no-use-colors", "--no-populate-cache", "parse", "--target-path",
        "T"}},
      {"run_with_cli_args",
       DBTVersion::v1_6,
       {"run"},
       Args{"-s", "M"},
       true,
       true,
       false,
       false,
       {"--no-use-colors", "run", "-s", "M", "--target-path", "T"}},
      {"option_first_gets_target",
       DBTVersion::v1_7,
       {"--version"},
       std::nullopt,
       true,
       true,
       true,
       true,
       {"--no-use-colors", "--version", "--target-path", "T"}},
      {"compile_deferred_1_7",
       DBTVersion::v1_7,
       {"compile", "-f", "-s", "A", "B"},
       std::nullopt,
       true,
       false,
       true,
       true,
       {"--no-use-colors", "--no-populate-cache", "compile", "-f", "-s", "A", "B", "--defer",
        "--state", "D", "--target-path", "T"}},
      {"compile_deferred_1_4",
       DBTVersion::v1_4,
       {"compile", "-f", "-s", "A", "B"},
       std::nullopt,
       true,
       false,
       true,
       true,
       {"--no-use-colors", "--no-anonymous-usage-stats", "--cache-selected-only", "compile", "-f",
        "-s", "A", "B", "--defer", "--state", "D", "--target-path", "T"}},
      {"capitalised_run_not_deferred",
       DBTVersion::v1_7,
       {"Run"},
       std::nullopt,
       true,
       true,
       true,
       true,
       {"--no-use-colors", "Run", "--target-path", "T"}},
      {"seed_not_deferred",
       DBTVersion::v1_7,
       {"seed"},
       std::nullopt,
       true,
       true,
       true,
       true,
       {"--no-use-colors", "seed", "--target-path", "T"}},
      {"run_operation_gets_target",
       DBTVersion::v1_7,
       {"run-operation", "m"},
       std::nullopt,
       true,
       true,
       true,
       true,
       {"--no-use-colors", "run-operation", "m", "--target-path", "T"}},
      // dbt before 1.5 rejects "--target-path" after these; they get DBT_TARGET_PATH instead.
      {"run_operation_1_4_no_target_flag",
       DBTVersion::v1_4,
       {"run-operation", "m"},
       std::nullopt,
       true,
       true,
       false,
       false,
       {"--no-use-colors", "--no-anonymous-usage-stats", "run-operation", "m"}},
      {"snapshot_1_4_defers_without_target_flag",
       DBTVersion::v1_4,
       {"snapshot"},
       std::nullopt,
       true,
       true,
       true,
       true,
       {"--no-use-colors", "--no-anonymous-usage-stats", "snapshot", "--defer", "--state", "D"}},
      {"docs_serve_1_4_no_target_flag",
       DBTVersion::v1_4,
       {"docs", "serve"},
       std::nullopt,
       true,
       true,
       false,
       false,
       {"--no-use-colors", "--no-anonymous-usage-stats", "docs", "serve"}},
      {"docs_generate_1_4_keeps_target_flag",
       DBTVersion::v1_4,
       {"docs", "generate"},
       std::nullopt,
       true,
       true,
       false,
       false,
       {"--no-use-colors", "--no-anonymous-usage-stats", "docs", "generate", "--target-path", "T"}},
      {"cli_args_never_decide",
       DBTVersion::v1_7,
       {"debug"},
       Args{"run"},
       true,
       true,
       true,
       true,
       {"--no-use-colors", "debug", "run"}},
  };
  // Both directories serve every case; only their paths are used.
  testing::TempDir root;
  testing::TempDir deferral;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh project per case keeps a deferral_target_path set for an earlier row out of the next
    // one.
    DBTProject project(root.path(), DBTDialect::DUCKDB, c.version);
    if (c.has_deferral_dir) {
      project.deferral_target_path = deferral.path();
    }
    Args expected;
    for (const auto& word : c.expected) {
      // The placeholders are filled here because the real paths exist only at run time;
      // target_path is dereferenced, so the constructor must have set it.
      expected.push_back(word == "T" ? *project.target_path : word == "D" ? deferral.path() : word);
    }
    // Designated initialisers must follow the declaration order of the options struct; fields left
    // out keep their defaults.
    EXPECT_EQ(project.generate_run_dbt_command(c.command, {.cli_args = c.cli_args,
                                                           .write_json = c.write_json,
                                                           .dbt_cache = c.dbt_cache,
                                                           .defer = c.defer}),
              expected);
  }
}

TEST(GenerateRunDbtCommand, RefusesDeferralWithoutDeferralDirectoryAndEmptyCommands) {
  testing::TempDir root;
  DBTProject project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);
  try {
    // No deferral directory was ever set, so asking to defer fails with this exact message.
    project.generate_run_dbt_command({"run"}, {.defer = true});
    FAIL() << "no error";
  } catch (const foundation::VellumarkError& error) {
    EXPECT_STREQ(error.what(), "No deferral target path specified");
  }
  // An empty path counts as no deferral directory at all.
  project.deferral_target_path = "";
  EXPECT_THROW(project.generate_run_dbt_command({"build"}, {.defer = true}),
               foundation::VellumarkError);
  // An empty command list is refused as well.
  EXPECT_THROW(project.generate_run_dbt_command({}), foundation::VellumarkError);
}

TEST(RunDbtCommand, DeferralErrorComesBeforeAnyDbtRun) {
  // No dbt on the search path at all: the error must be the deferral one.
  testing::TempDir root;
  // With the search path pointing at a missing folder no dbt can start, so the manifest check
  // below is what shows the call stopped early.
  testing::ScopedEnv path("PATH", std::string("/nonexistent"));
  DBTProject project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_4);
  EXPECT_THROW(
      project.dbt_compile(std::vector<std::string>{}, {.update_manifest = true, .defer = true}),
      foundation::VellumarkError);
  // update_manifest was requested, yet no manifest was loaded, so the call threw before any dbt
  // run or reread.
  EXPECT_FALSE(project.manifest.has_value());
}

} // namespace
} // namespace vellumark::project
