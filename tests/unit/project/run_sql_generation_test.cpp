// Run SQL generation against a stand-in `dbt` executable (the route of dbt before 1.5) whose
// behaviour per node the test chooses: the command lines, the outcomes, the timing of the wait
// and the polling, and that each node's child is ended and reaped.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/atomic_file.hpp"
#include "project/project.hpp"

namespace fs = std::filesystem;
using vellumark::foundation::DBTDialect;
using vellumark::foundation::DBTVersion;
using vellumark::foundation::read_file;
using vellumark::project::DBTProject;
using vellumark::project::RunSqlOptions;

namespace {

// Logs its arguments; `parse` writes the manifest prepared by the test; `run -s NAME` acts as
// the file behaviour.NAME says: write (the run SQL, then end), write-linger (write, then keep
// running), linger (keep running), anything else (end without writing). A running stand-in
// leaves its pid in pid.NAME.
constexpr const char* FAKE_DBT = R"SH(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/calls.log"
target=""; name=""; prev=""
for a in "$@"; do
  [ "$prev" = "--target-path" ] && target="$a"
  [ "$prev" = "-s" ] && name="$a"
  prev="$a"
done
case " $* " in
  *" parse "*) mkdir -p "$target"; cp "$here/manifest.json" "$target/manifest.json"; exit 0;;
esac
out="$target/run/shop/models/$name.sql"
write() { mkdir -p "$(dirname "$out")"; printf 'create view %s as select 1' "$name" > "$out"; }
echo $$ > "$here/pid.$name"
case "$(cat "$here/behaviour.$name" 2>/dev/null)" in
  write) write;;
  write-linger) write; exec sleep 60;;
  linger) exec sleep 60;;
  grow) mkdir -p "$(dirname "$out")"; while :; do printf x >> "$out"; sleep 0.01; done;;
esac
exit 0
)SH";

std::string manifest_with(const std::vector<std::string>& ids) {
  std::string nodes;
  std::string parents;
  for (const auto& id : ids) {
    const std::string name = id.substr(id.rfind('.') + 1);
    nodes += (nodes.empty() ? "" : ", ") +
             ("\"" + id + "\": {\"original_file_path\": \"models/" + name + ".sql\"}");
    parents += (parents.empty() ? "" : ", ") + ("\"" + id + "\": []");
  }
  return "{\"nodes\": {" + nodes + "}, \"disabled\": {}, \"parent_map\": {" + parents + "}}";
}

class RunSqlGenerationTest : public ::testing::Test {
protected:
  fs::path root;
  fs::path bin;
  fs::path project;
  std::string saved_path;

  void SetUp() override {
    char pattern[] = "/tmp/vellumark-runsql-unit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    bin = root / "bin";
    project = root / "shop";
    fs::create_directories(bin);
    fs::create_directories(project);
    std::ofstream(project / "dbt_project.yml") << "name: shop\n";
    std::ofstream(bin / "dbt") << FAKE_DBT;
    fs::permissions(bin / "dbt", fs::perms::owner_all);
    set_manifest({"model.shop.written", "model.shop.silent", "test.shop.lingering"});
    for (const auto& [name, behaviour] :
         std::map<std::string, std::string>{{"written", "write"},
                                            {"silent", "none"},
                                            {"late", "write-linger"},
                                            {"lingering", "linger"},
                                            {"growing", "grow"}}) {
      std::ofstream(bin / ("behaviour." + name)) << behaviour;
    }
    saved_path = getenv("PATH");
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    unsetenv("DBT_TARGET_PATH");
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  void set_manifest(const std::vector<std::string>& ids) {
    std::ofstream(bin / "manifest.json") << manifest_with(ids);
  }
  std::string run_file(const std::string& name) const {
    return (project / "target" / "run" / "shop" / "models" / (name + ".sql")).string();
  }
  // The `run` command lines since the last call, without the global flags before "run".
  std::vector<std::string> run_calls() {
    std::vector<std::string> calls;
    std::ifstream in(bin / "calls.log");
    for (std::string line; std::getline(in, line);) {
      if (const auto at = line.find("run "); at != std::string::npos)
        calls.push_back(line.substr(at));
    }
    fs::remove(bin / "calls.log");
    return calls;
  }
  // The stand-in of a node was ended and reaped (a zombie would still answer signal 0).
  bool child_gone(const std::string& name) {
    std::ifstream in(bin / ("pid." + name));
    pid_t pid = 0;
    return !(in >> pid) || ::kill(pid, 0) != 0;
  }
};

// Each case's wait and pause are wide enough that a loaded machine changes no outcome: a
// stand-in that ends is seen when it ends, and only lower bounds of the time taken are exact.
TEST_F(RunSqlGenerationTest, OutcomesAndTimingPerNodeBehaviour) {
  using seconds = std::chrono::duration<double>;
  // Far below the stand-in's own 60 s of lingering, far above any start-up under load.
  const double gave_up_within = 45;
  struct Case {
    const char* id;
    bool outcome;
    double limit;    // the wait, and then how long to keep checking
    double step;     // the pause between checks
    double at_least; // seconds the call takes at least
  } cases[] = {
      // Ends with its file: taken when it ends, long before the wait is over.
      {"model.shop.written", true, 120, 0.1, 0},
      // Ends without a file: false when it ends.
      {"model.shop.silent", false, 120, 0.1, 0},
      // Writes at once but keeps running: only seen after the whole wait, then one pause to
      // see the file has stopped growing. The stand-in has a further `limit` to write it.
      {"model.shop.late", true, 3, 0.5, 3},
      // Never writes: the wait plus a little more than `limit` of pauses, then given up.
      {"model.shop.lingering", false, 1, 0.25, 2},
      // Keeps writing its file (every 10 ms): never taken while it grows, and not left behind.
      {"model.shop.growing", false, 1, 1.5, 2},
  };
  set_manifest({"model.shop.written", "model.shop.silent", "model.shop.late",
                "model.shop.lingering", "model.shop.growing"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string name = std::string(c.id).substr(11);
    // A stale file from an earlier run must not count.
    fs::create_directories(fs::path(run_file(name)).parent_path());
    std::ofstream(run_file(name)) << "stale";
    DBTProject proj(project.string(), DBTDialect::DUCKDB, DBTVersion::v1_4);
    const auto start = std::chrono::steady_clock::now();
    const auto result = proj.generate_run_sql_files(
        std::vector<std::string>{c.id}, {.time_limit = c.limit, .time_increment = c.step});
    const double took = seconds(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.out,
              std::string("{\"") + c.id + "\": " + (c.outcome ? "true" : "false") + "}");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.success, c.outcome);
    EXPECT_EQ(fs::exists(run_file(name)), c.outcome);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, gave_up_within);
    EXPECT_TRUE(child_gone(name));
    EXPECT_EQ(run_calls(), std::vector<std::string>{"run -s " + name + " --target-path " +
                                                    (project / "target").string()});
  }
}

TEST_F(RunSqlGenerationTest, SelectionCommandLinesAndTheResultText) {
  const std::string target = (project / "target").string();
  struct Case {
    const char* name;
    std::vector<std::string> manifest;
    std::optional<std::vector<std::string>> node_ids;
    bool prevent_recursion;
    std::string out;
    bool success;
    std::vector<std::string> calls;
  } cases[] = {
      {"every node of the manifest, whatever its type, in manifest order",
       {"model.shop.written", "test.shop.silent", "seed.shop.written"},
       std::nullopt,
       false,
       "{\"model.shop.written\": true, \"test.shop.silent\": false, \"seed.shop.written\": true}",
       false,
       {"run -s written --target-path " + target, "run -s silent --target-path " + target,
        "run -s written --target-path " + target}},
      {"an empty list is every node too, and -f goes before the selection",
       {"model.shop.written"},
       std::vector<std::string>{},
       true,
       "{\"model.shop.written\": true}",
       true,
       {"run -f -s written --target-path " + target}},
      {"ids in the given order; one without a record runs nothing",
       {"model.shop.written", "model.shop.silent"},
       std::vector<std::string>{"model.shop.silent", "model.shop.missing", "model.shop.written"},
       false,
       "{\"model.shop.silent\": false, \"model.shop.missing\": false, "
       "\"model.shop.written\": true}",
       false,
       {"run -s silent --target-path " + target, "run -s written --target-path " + target}},
      {"no nodes at all", {}, std::nullopt, false, "{}", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_manifest(c.manifest);
    DBTProject proj(project.string(), DBTDialect::DUCKDB, DBTVersion::v1_4);
    // Every stand-in here ends at once: a wide wait changes nothing but load's effect.
    const auto result = proj.generate_run_sql_files(
        c.node_ids, {.prevent_recursion = c.prevent_recursion, .time_limit = 120});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(run_calls(), c.calls);
  }
}

// The global flags of each node's run follow the options: by default dbt writes its JSON
// artifacts and leaves its relation cache unpopulated.
TEST_F(RunSqlGenerationTest, GlobalFlagsFollowTheOptions) {
  const std::string target = (project / "target").string();
  struct Case {
    const char* name;
    RunSqlOptions options;
    std::string flags;
  } cases[] = {
      {"defaults", {}, "--no-use-colors --no-anonymous-usage-stats --cache-selected-only"},
      {"no JSON artifacts, dbt's cache",
       {.write_json = false, .dbt_cache = true},
       "--no-write-json --no-use-colors --no-anonymous-usage-stats"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DBTProject proj(project.string(), DBTDialect::DUCKDB, DBTVersion::v1_4);
    RunSqlOptions options = c.options;
    options.time_limit = 120; // the stand-in ends at once: a wide wait changes nothing
    const auto result =
        proj.generate_run_sql_files(std::vector<std::string>{"model.shop.written"}, options);
    EXPECT_TRUE(result.success) << result.out;
    std::vector<std::string> runs;
    std::ifstream in(bin / "calls.log");
    for (std::string line; std::getline(in, line);) {
      if (line.find(" run ") != std::string::npos)
        runs.push_back(line);
    }
    fs::remove(bin / "calls.log");
    EXPECT_EQ(runs, std::vector<std::string>{c.flags + " run -s written --target-path " + target});
  }
}

} // namespace
