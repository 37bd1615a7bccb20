// Run SQL generation against the example project with real dbt: in-process runner (1.7) and the
// dbt executable (1.4).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/atomic_file.hpp"
#include "project/project.hpp"
#include "shop_copy.hpp"

namespace fs = std::filesystem;
using vellumark::foundation::DBTDialect;
using vellumark::foundation::DBTVersion;
using vellumark::project::DBTProject;

namespace {

struct DbtSetup {
  const char* bin_variable;
  DBTVersion version;
};

void PrintTo(const DbtSetup& setup, std::ostream* out) {
  *out << setup.bin_variable;
}

std::string required_env(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: run eval \"$(bash scripts/test-env)\" first";
    return {};
  }
  return value;
}

// Processes whose arguments name `needle` and `also` (the children name the copy's target
// directory).
std::vector<std::string> processes_naming(const std::string& needle, const std::string& also = "") {
  // Processes end while /proc is read; a listing cut short by that is taken again.
  for (int attempt = 0;; ++attempt) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string pid = it->path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos)
        continue;
      std::string cmdline;
      try {
        std::ifstream in(it->path() / "cmdline", std::ios::binary);
        cmdline.assign(std::istreambuf_iterator<char>(in), {});
      } catch (const std::ios_base::failure&) {
        continue; // it ended while its command line was read
      }
      if (cmdline.find(needle) != std::string::npos && cmdline.find(also) != std::string::npos)
        found.push_back(pid);
    }
    if (!ec || attempt == 10)
      return found;
  }
}

class RunSqlTest : public ::testing::TestWithParam<DbtSetup> {
protected:
  fs::path project;
  std::string saved_path;
  std::string saved_profiles;

  void SetUp() override {
    const std::string bin = required_env(GetParam().bin_variable);
    ASSERT_FALSE(bin.empty());
    char pattern[] = "/tmp/vellumark-runsql-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    project = fs::path(pattern) / "shop";
    vellumark::test::copy_shop_with_models(project, {"slow_node.sql", "lingering_node.sql"});
    // `dbt` and, through its `#!` line, the bridge's interpreter come from the chosen env.
    saved_path = getenv("PATH");
    setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    if (const char* profiles = getenv("DBT_PROFILES_DIR"))
      saved_profiles = profiles;
    setenv("DBT_PROFILES_DIR", project.c_str(), 1);
    unsetenv("VELLUMARK_PYTHON");
    setenv("DO_NOT_TRACK", "1", 1);
  }

  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    if (saved_profiles.empty()) {
      unsetenv("DBT_PROFILES_DIR");
    } else {
      setenv("DBT_PROFILES_DIR", saved_profiles.c_str(), 1);
    }
    std::error_code ignored;
    if (!project.empty())
      fs::remove_all(project.parent_path(), ignored);
  }

  std::string run_file(const std::string& relative) const {
    return (project / "target" / "run" / "shop" / relative).string();
  }
};

TEST_P(RunSqlTest, WritesEachNodesRunSqlOneChildAtATime) {
  DBTProject proj(project.string(), DBTDialect::DUCKDB, GetParam().version);
  // A stale file from an earlier run must not count.
  const std::string customers = run_file("models/staging/stg_customers.sql");
  fs::create_directories(fs::path(customers).parent_path());
  std::ofstream(customers) << "stale";

  // Both nodes use the one DuckDB file: the second run only gets it when the first child,
  // whole group, has ended. A long wait: these children end by themselves, and a loaded machine
  // may need more than the default 10 s for dbt to start.
  const auto result = proj.generate_run_sql_files(
      std::vector<std::string>{"model.shop.stg_orders", "model.shop.stg_customers"},
      {.time_limit = 120.0});
  EXPECT_EQ(result.out, "{\"model.shop.stg_orders\": true, \"model.shop.stg_customers\": true}");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.success);
  for (const auto& file : {run_file("models/staging/stg_orders.sql"), customers}) {
    const std::string sql = vellumark::foundation::read_file(file);
    EXPECT_NE(sql.find("create view"), std::string::npos) << file << ":\n" << sql;
  }
  EXPECT_EQ(processes_naming(project.string()), std::vector<std::string>{});
}

TEST_P(RunSqlTest, EndsARunThatKeepsGoingOnceItsFileIsWritten) {
  DBTProject proj(project.string(), DBTDialect::DUCKDB, GetParam().version);
  // The lingering run holds the DuckDB file until it is ended: the next node's run only works
  // when that child is gone.
  // The lingering node is only ended after the whole first wait: 30 s leaves a loaded machine
  // time to start dbt and write the file.
  const auto result = proj.generate_run_sql_files(
      std::vector<std::string>{"model.shop.lingering_node", "model.shop.stg_orders"},
      {.time_limit = 30.0});
  EXPECT_EQ(result.out, "{\"model.shop.lingering_node\": true, \"model.shop.stg_orders\": true}");
  EXPECT_TRUE(result.success);
  const std::string sql = vellumark::foundation::read_file(run_file("models/lingering_node.sql"));
  EXPECT_NE(sql.find("create  table"), std::string::npos) << sql;
  EXPECT_EQ(processes_naming(project.string()), std::vector<std::string>{});
}

TEST_P(RunSqlTest, GivesUpOnANodeThatNeverWritesItsFile) {
  DBTProject proj(project.string(), DBTDialect::DUCKDB, GetParam().version);
  // Shortened times: wait 1 s for the child, then poll for a little over 1 s more.
  const auto result = proj.generate_run_sql_files(std::vector<std::string>{"model.shop.slow_node"},
                                                  {.prevent_recursion = true, .time_limit = 1.0});
  EXPECT_EQ(result.out, "{\"model.shop.slow_node\": false}");
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(fs::exists(run_file("models/slow_node.sql")));
  EXPECT_EQ(processes_naming(project.string()), std::vector<std::string>{});
}

TEST_P(RunSqlTest, SigtermEndsTheNodesChildBeforeTheProcess) {
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    {
      DBTProject proj(project.string(), DBTDialect::DUCKDB, GetParam().version);
      proj.generate_run_sql_files(std::vector<std::string>{"model.shop.slow_node"});
    }
    ::_exit(0); // not reached: SIGTERM ends the caller
  }
  bool child_seen = false;
  for (int i = 0; i < 600 && !child_seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The node's child, not the parse before it.
    child_seen = !processes_naming(project.string(), "slow_node").empty();
  }
  EXPECT_TRUE(child_seen);
  ::kill(caller, SIGTERM);
  int status = 0;
  waitpid(caller, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(processes_naming(project.string()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Dbt, RunSqlTest,
                         ::testing::Values(DbtSetup{"VELLUMARK_DBT17_BIN", DBTVersion::v1_7},
                                           DbtSetup{"VELLUMARK_DBT14_BIN", DBTVersion::v1_4}),
                         [](const auto& info) {
                           return info.param.version == DBTVersion::v1_7 ? std::string("dbt17")
                                                                         : std::string("dbt14");
                         });

} // namespace
