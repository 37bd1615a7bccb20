// dbt before 1.5 runs as the `dbt` executable: a stand-in script on the search path records the
// working directory and arguments it is given and answers as the test tells it. Through it: the
// success rules of an executable run, the argument lists of parse, docs generation and compile,
// the regeneration of missing or forced artifacts, and the compiled SQL of a node.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/error.hpp"
#include "project/project.hpp"
#include "test_project_dir.hpp"

namespace vellumark::project {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Json;

// The fixtures folder comes from a compile-time macro joined to the path by string-literal
// concatenation.
const std::string MANIFEST = VELLUMARK_FIXTURES_DIR "/project/small_manifest.json";

const char* const FAKE_DBT = R"SH(#!/bin/sh
printf '%s|%s\n' "$(pwd)" "$*" >> "$FAKE_DBT_LOG"
if [ -n "$FAKE_DBT_WRITE" ]; then
  mkdir -p "$(dirname "$FAKE_DBT_WRITE")"
  printf '%s' "$FAKE_DBT_TEXT" > "$FAKE_DBT_WRITE"
fi
if [ -n "$FAKE_DBT_STDOUT" ]; then printf '%s\n' "$FAKE_DBT_STDOUT"; fi
if [ -n "$FAKE_DBT_STDERR" ]; then printf '%s\n' "$FAKE_DBT_STDERR" >&2; fi
exit "${FAKE_DBT_EXIT:-0}"
)SH";

// What the stand-in does on its next runs; unset fields leave it quiet and successful.
struct Behaviour {
  int exit = 0;
  // Printed to standard output only when non-empty.
  std::string out;
  // Printed to standard error only when non-empty; any such text makes a run fail in the first
  // test.
  std::string err;
  std::string write;      // file it writes, relative to the project root
  std::string write_text; // what it writes there
};

void set_behaviour(const Behaviour& b, const testing::TempDir& root) {
  ::setenv("FAKE_DBT_EXIT", std::to_string(b.exit).c_str(), 1);
  ::setenv("FAKE_DBT_STDOUT", b.out.c_str(), 1);
  ::setenv("FAKE_DBT_STDERR", b.err.c_str(), 1);
  ::setenv("FAKE_DBT_WRITE", b.write.empty() ? "" : root.file(b.write).c_str(), 1);
  ::setenv("FAKE_DBT_TEXT", b.write_text.c_str(), 1);
}

// The stand-in on the search path and a project directory, set up before the project model.
struct Stage {
  Stage(const testing::TempDir& root, const testing::TempDir& bin, bool with_manifest) {
    bin.write("dbt", FAKE_DBT);
    ::chmod(bin.file("dbt").c_str(), 0755);
    bin.write("calls.log", "");
    // The copied manifest lets mount_manifest read it without a dbt run; Fixture(false) leaves it
    // out to exercise regeneration.
    if (with_manifest) {
      std::filesystem::create_directories(root.file("target"));
      std::filesystem::copy_file(MANIFEST, root.file("target/manifest.json"));
    }
    // Clears behaviour left by an earlier fixture so each one starts quiet and successful.
    set_behaviour({}, root);
  }
};

// Member order carries weight: path and log need bin, stage needs both folders, and project comes
// last so it sees the finished setup.
struct Fixture {
  testing::TempDir root;
  testing::TempDir bin;
  testing::ScopedEnv path;
  testing::ScopedEnv log;
  // DBT_TARGET_PATH is held with no value while the fixture lives, so an outer setting cannot
  // reach dbt.
  testing::ScopedEnv no_target{"DBT_TARGET_PATH", std::nullopt};
  Stage stage;
  DBTProject project;

  explicit Fixture(bool with_manifest = true)
      : path("PATH", bin.path() + ":" + std::string(std::getenv("PATH"))),
        log("FAKE_DBT_LOG", bin.file("calls.log")), stage(root, bin, with_manifest),
        project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_4) {}

  void behave(const Behaviour& b) { set_behaviour(b, root); }

  // The calls since the last look, one "cwd|arguments" line each; "T" stands for the target
  // directory.
  std::vector<std::string> calls() {
    // Example: a log "R|--x\nR|run\n" gives two entries; the trailing newline adds no empty one,
    // because start then equals the text's size.
    std::vector<std::string> lines;
    std::string text = bin.read("calls.log");
    // Truncating the log makes each look see only the runs since the previous one.
    bin.write("calls.log", "");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      // Every occurrence is replaced, so the path is masked wherever it shows: in the working
      // directory, an argument or a logged environment value.
      for (std::size_t at; (at = line.find(*project.target_path)) != std::string::npos;) {
        line.replace(at, project.target_path->size(), "T");
      }
      lines.push_back(line);
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  // set_behaviour calls setenv directly rather than through ScopedEnv, so the five variables are
  // removed here to keep them out of later tests.
  ~Fixture() {
    for (const char* name : {"FAKE_DBT_EXIT", "FAKE_DBT_STDOUT", "FAKE_DBT_STDERR",
                             "FAKE_DBT_WRITE", "FAKE_DBT_TEXT"}) {
      ::unsetenv(name);
    }
  }
};

// Four outcomes: a clean run; a non-zero exit; an error marker in standard output despite exit 0;
// any standard error text despite exit 0. Only the first succeeds.
TEST(DbtExecutable, RunsInTheProjectRootAndFailsOnMarkersStandardErrorOrExitStatus) {
  struct Case {
    const char* name;
    Behaviour behaviour;
    bool success;
  };
  const std::vector<Case> cases = {
      {"clean", {0, "Done. PASS=1", "", "", ""}, true},
      {"non_zero_exit_without_marker", {1, "Done. ERROR=1", "", "", ""}, false},
      {"console_marker", {0, "Compilation Error in model x", "", "", ""}, false},
      {"standard_error_text", {0, "Done.", "warning: something", "", ""}, false},
  };
  Fixture f;
  // Running from an unrelated folder shows that dbt starts in the project root anyway, and the
  // check after each call shows the test's own working directory is left as it was.
  testing::TempDir elsewhere;
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.behave(c.behaviour);
    ToolResult result =
        f.project.run_dbt_command({"run"}, {.cli_args = std::vector<std::string>{"-s", "a"}});
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.out, c.behaviour.out + "\n");
    // Empty standard error is not printed at all, so no newline is expected.
    EXPECT_EQ(result.err, c.behaviour.err.empty() ? "" : c.behaviour.err + "\n");
    EXPECT_EQ(f.calls(), std::vector<std::string>{
                             f.root.path() + "|--no-write-json --no-use-colors "
                                             "--no-anonymous-usage-stats "
                                             "--cache-selected-only run -s a --target-path T"});
    EXPECT_EQ(std::filesystem::current_path(), elsewhere.path());
  }
  // Reached because the loop uses only non-fatal checks.
  std::filesystem::current_path(before);
}

// dbt 1.4's run-operation has no "--target-path" flag: it must learn the target directory
// from DBT_TARGET_PATH, or its macros would write their results where nobody reads them.
TEST(DbtExecutable, SubcommandsWithoutTheTargetFlagGetTheTargetDirectoryFromTheEnvironment) {
  // This script logs DBT_TARGET_PATH in place of the working directory; calls() masks the target
  // path there too.
  Fixture f;
  f.bin.write("dbt", "#!/bin/sh\n"
                     "printf '%s|%s\\n' \"$DBT_TARGET_PATH\" \"$*\" >> \"$FAKE_DBT_LOG\"\n");
  f.project.run_dbt_command({"run-operation", "m"});
  f.project.run_dbt_command({"run"});
  // Both runs receive the directory through the environment; only "run" also gets the flag.
  EXPECT_EQ(f.calls(), (std::vector<std::string>{
                           "T|--no-write-json --no-use-colors --no-anonymous-usage-stats "
                           "--cache-selected-only run-operation m",
                           "T|--no-write-json --no-use-colors --no-anonymous-usage-stats "
                           "--cache-selected-only run --target-path T"}));
}

// dbt runs in a process group of its own, out of reach of the terminal: an interrupt of the
// program must still reach dbt before the program ends, or dbt would run on alone.
TEST(DbtExecutable, AnInterruptReachesDbtBeforeTheProgramEnds) {
  // The script forwards INT or TERM to its background sleep, logs "stopped" and exits 130; left
  // alone it would wait 30 seconds.
  const char* const slow_dbt = R"SH(#!/bin/sh
trap 'kill $pid 2>/dev/null; echo stopped >> "$FAKE_DBT_LOG"; exit 130' INT TERM
sleep 30 &
pid=$!
echo started >> "$FAKE_DBT_LOG"
wait $pid
)SH";
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Fixture f;
    f.bin.write("dbt", slow_dbt);
    // The project runs in a forked child, so the signal hits that child and not the test runner.
    pid_t pid = ::fork();
    if (pid == 0) {
      f.project.run_dbt_command({"run"});
      ::_exit(0);
    }
    for (int i = 0; i < 1200 && f.bin.read("calls.log").empty(); ++i) {
      ::usleep(50000);
    }
    ASSERT_EQ(f.bin.read("calls.log"), "started\n");
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must end by that same signal rather than returning normally and reaching _exit(0).
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    // "stopped" is already logged when waitpid returns, so dbt got the signal before the child
    // ended.
    EXPECT_EQ(f.bin.read("calls.log"), "started\nstopped\n");
  }
}

TEST(DbtExecutable, ParseDocsAndCompileArgumentLists) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<ToolResult(DBTProject&)> call;
    // Expected arguments after "cwd|"; the parents case holds only a label, since its order is
    // checked separately.
    std::string arguments;
  };
  // Flags every 1.4 run here gets, whatever the options.
  const std::string globals = "--no-use-colors --no-anonymous-usage-stats";
  const std::vector<Case> cases = {
      {"parse", [](DBTProject& p) { return p.dbt_parse(); },
       globals + " --cache-selected-only parse --write-manifest --target-path T"},
      {"docs_default", [](DBTProject& p) { return p.dbt_docs_generate(); },
       globals + " docs generate --no-compile --target-path T"},
      {"docs_compile", [](DBTProject& p) { return p.dbt_docs_generate(true); },
       globals + " docs generate --target-path T"},
      {"compile_everything", [](DBTProject& p) { return p.dbt_compile(Ids{}); },
       globals + " --cache-selected-only compile -f --target-path T"},
      {"compile_one_without_full_refresh",
       [](DBTProject& p) { return p.dbt_compile(Ids{"model.p.a"}, {.prevent_recursion = false}); },
       globals + " --cache-selected-only compile -s a --target-path T"},
      // A generic test's id ends in a hash; its name is what selects it.
      {"tests_by_name",
       [](DBTProject& p) {
         return p.dbt_compile(Ids{"test.p.not_null_a_id.c5af1ff4b1", "test.p.t1"});
       },
       globals + " --cache-selected-only compile -f -s not_null_a_id t1 --target-path T"},
      {"compile_with_parents",
       [](DBTProject& p) { return p.dbt_compile(Ids{"model.p.d"}, {.predecessor_depth = 1}); },
       "parents"},
      {"same_name_in_two_packages",
       [](DBTProject& p) {
         // Two ids sharing a name give that name twice; write_json false puts "--no-write-json"
         // ahead of the global flags.
         return p.dbt_compile(Ids{"model.p.a", "model.other.a"}, {.write_json = false});
       },
       "--no-write-json " + globals + " --cache-selected-only compile -f -s a a --target-path T"},
  };
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.call(f.project).success);
    auto calls = f.calls();
    // Each call makes exactly one dbt run.
    ASSERT_EQ(calls.size(), 1u);
    if (std::string(c.name) == "compile_with_parents") {
      // d and its parent b, in either order.
      std::string head = f.root.path() + "|" + globals + " --cache-selected-only compile -f -s ";
      EXPECT_TRUE(calls[0] == head + "d b --target-path T" ||
                  calls[0] == head + "b d --target-path T")
          << calls[0];
    } else {
      EXPECT_EQ(calls[0], f.root.path() + "|" + c.arguments);
    }
  }
}

TEST(DbtExecutable, CompileWithManifestUpdateRereadsItEvenWhenDbtFails) {
  Fixture f;
  // Loads the fixture manifest first, so the reread below has to replace a cached copy.
  f.project.mount_manifest();
  // dbt exits 1 but rewrites the manifest with "v": 3.
  f.behave({1, "Compilation Error", "", "target/manifest.json", "{\"nodes\": {}, \"v\": 3}"});
  ToolResult result = f.project.dbt_compile(std::vector<std::string>{}, {.update_manifest = true});
  EXPECT_FALSE(result.success);
  // The new file was read despite the failure.
  EXPECT_EQ(f.project.manifest->at("v").as_int(), 3);
}

TEST(Artifacts, RegenerationOfMissingOrForcedFiles) {
  const std::string fresh = "{\"nodes\": {}, \"v\": \"fresh\"}";
  {
    SCOPED_TRACE("missing manifest is parsed and read");
    // No manifest on disk, so mounting must run dbt once and read what it wrote.
    Fixture f(false);
    f.behave({0, "", "", "target/manifest.json", fresh});
    f.project.mount_manifest();
    EXPECT_EQ(f.project.manifest->at("v").str(), "fresh");
    EXPECT_EQ(f.calls().size(), 1u);
  }
  {
    SCOPED_TRACE("without read the parse runs and nothing is kept");
    Fixture f(false);
    f.behave({0, "", "", "target/manifest.json", fresh});
    // With read false dbt still runs and writes the file, but nothing is cached.
    f.project.mount_manifest({.read = false});
    EXPECT_FALSE(f.project.manifest.has_value());
    EXPECT_TRUE(std::filesystem::exists(f.root.file("target/manifest.json")));
  }
  {
    SCOPED_TRACE("a file that was missing is fresh even when dbt reports a failure");
    Fixture f(false);
    // Standard error text marks the run failed, yet the file, absent before, now exists and is
    // read.
    f.behave({0, "", "a library warning", "target/manifest.json", fresh});
    f.project.mount_manifest();
    EXPECT_EQ(f.project.manifest->at("v").str(), "fresh");
  }
  {
    SCOPED_TRACE("a failed parse that leaves no file names dbt's error");
    Fixture f(false);
    // Exit 2 and no file: the error carries only "bad yaml", the last output line with its
    // indentation gone.
    f.behave({2, "Parsing Error\n  Runtime Error\n    bad yaml", "", "", ""});
    try {
      f.project.mount_manifest();
      FAIL() << "no error";
    } catch (const foundation::VellumarkError& error) {
      EXPECT_STREQ(error.what(), "dbt parse failed: bad yaml");
    }
    EXPECT_FALSE(f.project.manifest.has_value());
  }
  {
    SCOPED_TRACE("a forced parse that fails hands back neither the old file nor the cache");
    Fixture f;
    // Loads the shipped manifest so a cache exists; the forced parse then fails while the old file
    // is still on disk.
    f.project.mount_manifest();
    f.behave({1, "Compilation Error\n  broken", "", "", ""});
    EXPECT_THROW(f.project.mount_manifest({.force_run = true}), foundation::VellumarkError);
    EXPECT_TRUE(f.project.manifest->contains("parent_map")); // the cache as it was
    f.behave({1, "", "", "", ""});
    // A forced catalog generation that fails throws and leaves no catalog cached.
    EXPECT_THROW(f.project.mount_catalog({.force_run = true}), foundation::VellumarkError);
    EXPECT_FALSE(f.project.catalog.has_value());
  }
  {
    SCOPED_TRACE("a forced docs generation without read drops the cached catalog");
    Fixture f;
    f.root.write("target/catalog.json", "{\"nodes\": {}}");
    // Reads the written catalog without a dbt run; calls() then clears the log so only the forced
    // run is counted.
    f.project.mount_catalog();
    f.calls();
    f.behave({0, "", "", "target/catalog.json", "{\"nodes\": {\"n\": 1}}"});
    // dbt runs once and rewrites the file; the earlier cached catalog is dropped rather than kept
    // stale.
    f.project.mount_catalog({.read = false, .force_run = true});
    EXPECT_FALSE(f.project.catalog.has_value());
    EXPECT_EQ(f.calls().size(), 1u);
    EXPECT_EQ(f.root.read("target/catalog.json"), "{\"nodes\": {\"n\": 1}}");
  }
}

TEST(CompiledSql, ReadsTheFileAndRegeneratesOnlyWhenMissingOrDeferred) {
  const std::string file = "target/compiled/p/models/staging/b.sql";
  struct Case {
    const char* name;
    std::optional<std::string> existing; // the compiled file before the call
    bool defer;
    Behaviour dbt;
    std::optional<std::string> expected;
    // Expected dbt runs: none when the file exists and no deferral is asked for.
    int dbt_calls;
    std::optional<std::string> error;
  };
  // An existing empty file is returned as "" without compiling; deferral recompiles even over an
  // existing file, and when that compile fails the old file is not returned.
  const std::vector<Case> cases = {
      {"existing_file_as_it_is", "select 1", false, {}, "select 1", 0, std::nullopt},
      {"existing_empty_file", "", false, {}, "", 0, std::nullopt},
      {"missing_file_compiled",
       std::nullopt,
       false,
       {0, "", "", file, "select 2"},
       "select 2",
       1,
       std::nullopt},
      {"compile_fails",
       std::nullopt,
       false,
       {1, "Compilation Error", "", "", ""},
       std::nullopt,
       1,
       "Compiled SQL not found for b"},
      {"deferred_recompiles",
       "select old",
       true,
       {0, "", "", file, "select new"},
       "select new",
       1,
       std::nullopt},
      {"deferred_failure_hides_the_old_file",
       "select old",
       true,
       {1, "Compilation Error", "", "", ""},
       std::nullopt,
       1,
       "Compiled SQL not found for b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    testing::TempDir state;
    // Set in every case; only deferred cases put it in the command.
    f.project.deferral_target_path = state.path();
    if (c.existing) {
      f.root.write(file, *c.existing);
    }
    f.behave(c.dbt);
    std::vector<foundation::VellumarkCliError> errors;
    EXPECT_EQ(f.project.get_compiled_sql("model.p.b", {.errors = &errors, .defer = c.defer}),
              c.expected);
    auto calls = f.calls();
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(c.dbt_calls));
    if (c.dbt_calls == 1) {
      // Deferral flags go between the selection and the target flag.
      std::string deferral = c.defer ? " --defer --state " + state.path() : "";
      EXPECT_EQ(calls[0], f.root.path() +
                              "|--no-use-colors --no-anonymous-usage-stats --cache-selected-only "
                              "compile -f -s b" +
                              deferral + " --target-path T");
    }
    ASSERT_EQ(errors.size(), c.error ? 1u : 0u);
    if (c.error) {
      EXPECT_EQ(*errors[0].msg, *c.error);
      // The record keeps the full node id, while the message uses only the last part of it.
      EXPECT_EQ(errors[0].node_id, "model.p.b");
      EXPECT_EQ(errors[0].type, foundation::VellumarkErrorType::FILE_NOT_FOUND);
    }
  }
}

TEST(CompiledSql, UnknownNodesAndSharedErrorLists) {
  Fixture f;
  std::vector<foundation::VellumarkCliError> errors;
  // An id absent from the manifest yields no SQL.
  EXPECT_EQ(f.project.get_compiled_sql("model.p.missing", {.errors = &errors}), std::nullopt);
  EXPECT_TRUE(f.calls().empty()); // no dbt run for a node that has no record
  f.behave({1, "", "", "", ""});
  EXPECT_EQ(f.project.get_compiled_sql("model.p.a", {.errors = &errors}), std::nullopt);
  // Both calls append to the same list, in call order.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(*errors[0].msg, "Node not found: missing");
  EXPECT_EQ(*errors[1].msg, "Compiled SQL not found for a");
  // Without a list the records stay with the call.
  EXPECT_EQ(f.project.get_compiled_sql("model.p.missing"), std::nullopt);
  // Without an errors list nothing is appended, so the count stays at two.
  EXPECT_EQ(errors.size(), 2u);
}

} // namespace
} // namespace vellumark::project
