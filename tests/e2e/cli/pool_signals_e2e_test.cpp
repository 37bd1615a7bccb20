// SIGINT and SIGTERM during a preview on PostgreSQL: the interrupt reaches dbt in every worker
// once, dbt's queries are cancelled, and the program ends soon, leaving no macro file.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "cli_support.hpp"
#include "foundation/process.hpp"

namespace vellumark::e2e {
namespace {

using namespace std::chrono_literals;

// The only dbt setup here: the test runs against dbt 1.7 on PostgreSQL.
const DbtSetup DBT17{"1.7", "VELLUMARK_DBT17_BIN"};

// Polls every 200 ms until done() holds or the limit passes. It then checks once more, so a
// condition that comes true at the very end still counts.
bool wait_until(std::chrono::seconds limit, const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until;) {
    if (done())
      return true;
    std::this_thread::sleep_for(200ms);
  }
  return done();
}

class PreviewInterrupt : public ::testing::TestWithParam<int> {
protected:
  // Switches the copied profile from duckdb to the postgres target and adds two models that each
  // sleep 120 s. Both queries carry a marker with this process's id, so only this run's sessions
  // are counted.
  void SetUp() override {
    project_ = copy_example(dir_.path(), DBT17);
    marker_ = "vmk-pool-signal-" + std::to_string(::getpid());
    std::ifstream in(project_ / "profiles.yml");
    std::string profiles((std::istreambuf_iterator<char>(in)), {});
    // 14 is the length of "target: duckdb". If the text is missing, find returns npos and replace
    // throws std::out_of_range, so SetUp fails.
    profiles.replace(profiles.find("target: duckdb"), 14, "target: postgres");
    std::ofstream(project_ / "profiles.yml") << profiles;
    for (const char* name : {"slow_a", "slow_b"})
      std::ofstream(project_ / "models" / (std::string(name) + ".sql"))
          << "select 1 as slept from pg_sleep(120) -- " << marker_ << "\n";
  }

  // Counts the server sessions whose query text contains the marker. psql's own session is
  // excluded, because its query contains the marker too.
  int running_queries() {
    foundation::ProcessOptions options;
    options.argv = {"psql", "-X", "-At", "-c",
                    "select count(*) from pg_stat_activity where query like '%" + marker_ +
                        "%' and pid <> pg_backend_pid()"};
    options.env = {{"PGHOST", required_env("VELLUMARK_PG_HOST")},
                   {"PGPORT", required_env("VELLUMARK_PG_PORT")},
                   {"PGUSER", required_env("VELLUMARK_PG_USER")},
                   {"PGPASSWORD", required_env("VELLUMARK_PG_PASSWORD")},
                   {"PGDATABASE", required_env("VELLUMARK_PG_DBNAME")}};
    foundation::ProcessResult result = foundation::run_process(options);
    // A failed psql gives -1, which equals neither 2 nor 0, so the waits keep polling instead of
    // succeeding by accident.
    return result.ok() ? std::stoi(result.stdout_text) : -1;
  }

  // Any file in macros ending in .vellumark.sql counts as a leftover from the interrupted preview.
  bool macro_files_left() {
    for (const auto& entry : fs::directory_iterator(project_ / "macros"))
      if (entry.path().filename().string().ends_with(".vellumark.sql"))
        return true;
    return false;
  }

  TempDir dir_;
  fs::path project_;
  std::string marker_;
};

// Two models: two worker processes, each with its query running when the signal comes.
TEST_P(PreviewInterrupt, CancelsTheWorkersQueries) {
  const int sig = GetParam();
  foundation::ProcessOptions options;
  options.argv = {VELLUMARK_BINARY, "preview", "model.shop.slow_a", "model.shop.slow_b",
                  "--recompile"};
  // The project options name duckdb, so the value after --dialect is replaced with postgres to
  // match the profile.
  auto more = project_options(project_, DBT17);
  for (std::size_t i = 0; i + 1 < more.size(); ++i)
    if (more[i] == "--dialect")
      more[i + 1] = "postgres";
  options.argv.insert(options.argv.end(), more.begin(), more.end());
  options.env = dbt_env(DBT17, project_);
  options.own_process_group = false; // the signal goes to the program alone, as kill(1) sends it
  foundation::ChildProcess preview = foundation::ChildProcess::start(options);
  // The signal is sent only once both worker queries run in the warehouse. This is what lets the
  // test check that they are cancelled, not that they were never started.
  ASSERT_TRUE(wait_until(120s, [&] { return running_queries() == 2; }))
      << "the queries never started";
  preview.send_signal(sig);
  // Far less than the 120 s the queries would take, with room for a busy machine.
  auto ended = preview.wait_for(60s);
  ASSERT_TRUE(ended.has_value()) << "still running after the signal";
  // A return code equal to the negated signal number means the program ended by that same signal
  // rather than exiting normally.
  EXPECT_EQ(ended->returncode, -sig) << ended->stdout_text << ended->stderr_text;
  // Cancellation on the server may lag behind the program's end, so up to 30 s are allowed for
  // both sessions to go.
  EXPECT_TRUE(wait_until(30s, [&] { return running_queries() == 0; }))
      << "the warehouse still runs the queries";
  EXPECT_FALSE(macro_files_left());
}

// Names the instances by the signal abbreviation from sigabbrev_np, "INT" and "TERM".
INSTANTIATE_TEST_SUITE_P(Signals, PreviewInterrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
} // namespace vellumark::e2e
