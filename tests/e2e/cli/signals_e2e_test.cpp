// Signals during real dbt runs: queries cancelled on SIGINT, SIGTERM and SIGHUP, signals the
// caller ignores left ignored, and no dbt child left behind when the program is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "../../unit/foundation/process_alive.hpp"
#include "cli_support.hpp"
#include "foundation/process.hpp"

namespace vellumark::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using foundation::Json;

const DbtSetup DBT17{"1.7", "VELLUMARK_DBT17_BIN"};
const DbtSetup DBT14{"1.4", "VELLUMARK_DBT14_BIN"};

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using Env = std::map<std::string, std::optional<std::string>>;

foundation::ChildProcess start_vellumark(const std::vector<std::string>& args, const Env& env) {
  foundation::ProcessOptions options;
  options.argv = {VELLUMARK_BINARY};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = env;
  options.own_process_group = false;
  return foundation::ChildProcess::start(options);
}

bool wait_until(std::chrono::seconds limit, const std::function<bool()>& done) {
  for (auto until = Clock::now() + limit; Clock::now() < until;) {
    if (done())
      return true;
    std::this_thread::sleep_for(200ms);
  }
  return done();
}

// The example on the PostgreSQL server of scripts/pg-service, in a schema of its own, with a
// model whose query waits in the warehouse until the test releases it, so that it ends only
// when the test says so or when it is cancelled, however slow the machine is.
class PostgresSleep : public ::testing::Test {
protected:
  void SetUp() override {
    project = copy_example(dir.path(), DBT17);
    schema = "vmk_signals_" + std::to_string(::getpid());
    waiting = schema + ".wait_for_release()";
    std::ifstream in(project / "profiles.yml");
    std::string profiles((std::istreambuf_iterator<char>(in)), {});
    profiles.replace(profiles.find("target: duckdb"), 14, "target: postgres");
    profiles.replace(profiles.find("schema: shop"), 12, "schema: " + schema);
    write_file(project / "profiles.yml", profiles);
    psql("create schema " + schema + "; create table " + schema + ".released (at int); " +
         "create function " + waiting + " returns int language plpgsql as " +
         "$$ begin while not exists (select 1 from " + schema + ".released) loop " +
         "perform pg_sleep(0.1); end loop; return 1; end $$");
    write_file(project / "models" / "slow.sql",
               "{{ config(materialized='table') }}\nselect " + waiting + " as slept\n");
  }

  void TearDown() override {
    // A query that a failed case left waiting would hold the schema's locks.
    psql("select pg_terminate_backend(pid) from " + this_tests_queries());
    psql("drop schema if exists " + schema + " cascade");
  }

  std::string psql(const std::string& sql) {
    foundation::ProcessOptions options;
    options.argv = {"psql", "-X", "-At", "-c", sql};
    options.env = {{"PGHOST", required_env("VELLUMARK_PG_HOST")},
                   {"PGPORT", required_env("VELLUMARK_PG_PORT")},
                   {"PGUSER", required_env("VELLUMARK_PG_USER")},
                   {"PGPASSWORD", required_env("VELLUMARK_PG_PASSWORD")},
                   {"PGDATABASE", required_env("VELLUMARK_PG_DBNAME")}};
    return foundation::run_process(options).stdout_text;
  }

  // The sessions of this test's model query; tests that run beside it have their own schema.
  std::string this_tests_queries() const {
    return "pg_stat_activity where query like '%" + waiting + "%' and pid <> pg_backend_pid()";
  }

  bool sleeping() { return psql("select count(*) from " + this_tests_queries()) != "0\n"; }

  void release() { psql("insert into " + schema + ".released values (1)"); }

  foundation::ChildProcess start_run() {
    std::vector<std::string> args = {"dbt", "run", "-s", "slow"};
    auto options = project_options(project, DBT17);
    options[5] = "postgres";
    args.insert(args.end(), options.begin(), options.end());
    return start_vellumark(args, dbt_env(DBT17, project));
  }

  TempDir dir;
  fs::path project;
  std::string schema;
  std::string waiting; // the call the model's query waits in
};

// dbt cancels its warehouse query on each signal, and the program ends with the signal. The
// query waits for a release that never comes: only its cancellation ends it on the server.
TEST_F(PostgresSleep, TerminationSignalsCancelTheWarehouseQuery) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    foundation::ChildProcess run = start_run();
    ASSERT_TRUE(wait_until(180s, [&] { return sleeping(); })) << "the query never started";
    run.send_signal(sig);
    auto ended = run.wait_for(180s);
    ASSERT_TRUE(ended.has_value()) << "still running after the signal";
    EXPECT_EQ(ended->returncode, -sig) << ended->stdout_text << ended->stderr_text;
    EXPECT_TRUE(wait_until(60s, [&] { return !sleeping(); })) << "the query still runs";
  }
}

// A background job of a script ignores SIGINT (or runs under nohup or a SIGTERM trap ''): the run
// goes on to its end as if nothing had come. The query still waits after the signal had its
// time to act, and the run ends once the test releases it.
TEST_F(PostgresSleep, AnIgnoredSignalIsNotActedOn) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    psql("delete from " + schema + ".released");
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(sig, &ignore, &before);
    foundation::ChildProcess run = start_run();
    ::sigaction(sig, &before, nullptr);
    ASSERT_TRUE(wait_until(180s, [&] { return sleeping(); })) << "the query never started";
    run.send_signal(sig);
    // Time for a program that took the signal to show it; a slow machine only lets such a
    // fault pass, never fails a sound program.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(sleeping()) << "the query was cancelled";
    EXPECT_FALSE(run.poll().has_value()) << "the program ended";
    release();
    foundation::ProcessResult result = run.wait();
    ASSERT_EQ(result.returncode, 0) << result.stderr_text;
    Json envelope = parse_line(result.stdout_text);
    EXPECT_TRUE(envelope.at("success").as_bool()) << result.stdout_text;
  }
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string text;
    try {
      std::ifstream stat(entry.path() / "stat");
      text.assign(std::istreambuf_iterator<char>(stat), {});
    } catch (const std::ios_base::failure&) {
      continue; // it ended while it was read
    }
    auto close = text.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid && ppid == parent && state != 'Z')
      found.push_back(std::stoi(name));
  }
  return found;
}

using test::alive;

class KilledProgram : public ::testing::TestWithParam<DbtSetup> {};

// dbt, as the executable in a process group of its own or as the bridge in ours, ends with the
// program that started it.
TEST_P(KilledProgram, LeavesNoDbtChildBehind) {
  TempDir dir;
  fs::path project = copy_example(dir.path(), GetParam());
  // DuckDB has no sleep: a long count on one thread stands in for a long query.
  write_file(project / "models" / "slow.sql",
             "{{ config(materialized='table', pre_hook='set threads to 1') }}\n"
             "select count(*) as n from range(1000000000000)\n");
  std::vector<std::string> args = {"dbt", "run", "-s", "slow"};
  auto options = project_options(project, GetParam());
  args.insert(args.end(), options.begin(), options.end());
  foundation::ChildProcess run = start_vellumark(args, dbt_env(GetParam(), project));
  // Once the query runs, dbt writes nothing until it ends: only the parent-death signal can
  // end it (a child that writes would die of a broken pipe anyway).
  auto log = [&] {
    std::ifstream in(project / "logs" / "dbt.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  ASSERT_TRUE(wait_until(180s, [&] { return log().find("START sql table model") != log().npos; }));
  std::this_thread::sleep_for(1s);
  std::vector<pid_t> dbt = children_of(run.pid());
  ASSERT_FALSE(dbt.empty());
  ASSERT_FALSE(run.poll().has_value()) << run.wait().stdout_text;
  ::kill(run.pid(), SIGKILL);
  run.wait();
  for (pid_t pid : dbt) {
    EXPECT_TRUE(wait_until(60s, [&] { return !alive(pid); })) << "dbt child " << pid << " lives on";
    ::kill(pid, SIGKILL);
  }
}

INSTANTIATE_TEST_SUITE_P(Dbt, KilledProgram, ::testing::Values(DBT17, DBT14), [](const auto& info) {
  return "dbt" + info.param.bin_variable.substr(13, 2);
});

} // namespace
} // namespace vellumark::e2e
