// A real patch of installed dbt 1.7: a copy of the test environment in which only dbt's task
// folder is a file copy of its own (the rest are hard links, which the patcher never writes
// through, since every write replaces the file by rename), so the shared environment is never
// touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "foundation/atomic_file.hpp"
#include "foundation/process.hpp"
#include "project/module_patcher.hpp"
#include "project/project.hpp"
#include "project/source_backups.hpp"
#include "project/source_patch.hpp"
#include "shop_copy.hpp"

namespace fs = std::filesystem;
using vellumark::foundation::DBTDialect;
using vellumark::foundation::DBTVersion;
using vellumark::foundation::read_file;
using namespace vellumark::project;

namespace {

// Every member but `project` is static, so one copied environment serves all the tests of the
// process, while each test gets a project folder of its own.
class DbtSourcePatchTest : public ::testing::Test {
protected:
  static inline fs::path root;
  static inline fs::path runnable; // dbt/task/runnable.py of the copy
  // The content and modification time of runnable.py, taken before any patch. expect_restored
  // compares against both, so a restore has to bring back the timestamp as well as the bytes.
  static inline std::string original;
  static inline fs::file_time_type original_time;
  fs::path project;

  // Set only after prepare() has returned without a fatal failure, so the next test's SetUp calls
  // prepare again and fails in the same way.
  static inline bool prepared = false;

  // Once per process, from SetUp: a failure here fails the test instead of skipping it.
  static void prepare() {
    const char* bin = getenv("VELLUMARK_DBT17_BIN");
    ASSERT_TRUE(bin != nullptr && *bin)
        << "VELLUMARK_DBT17_BIN is not set: run eval \"$(bash scripts/test-env)\" first";
    // `bin` is the environment's bin folder, so its parent is the environment itself; canonical
    // resolves the ".." and any symlinks before the copy.
    const fs::path venv = fs::canonical(fs::path(bin) / "..");
    char pattern[] = "/tmp/vellumark-dbtpatch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    const fs::path copy = root / "venv";
    // copy_symlinks copies links as links rather than the files they point to.
    try {
      fs::copy(venv, copy,
               fs::copy_options::recursive | fs::copy_options::create_hard_links |
                   fs::copy_options::copy_symlinks);
    } catch (const fs::filesystem_error&) { // another file system: a plain copy then
      // The first attempt may have left a partial tree; fs::copy would then throw on the files
      // that already exist, so it is removed first.
      fs::remove_all(copy);
      fs::copy(venv, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    const fs::path task = copy / "lib" / "python3.11" / "site-packages" / "dbt" / "task";
    ASSERT_TRUE(fs::exists(task)) << task;
    // The hard-linked task folder is removed and copied again, so the copy's dbt/task holds files
    // of its own.
    fs::remove_all(task);
    fs::copy(venv / "lib" / "python3.11" / "site-packages" / "dbt" / "task", task,
             fs::copy_options::recursive);
    runnable = task / "runnable.py";
    original = read_file(runnable);
    // Fails here if the installed dbt no longer contains the text the patch replaces.
    ASSERT_NE(original.find(prevent_skipping_on_error_from), std::string::npos);
    original_time = fs::last_write_time(runnable);
    // Makes the tests run the copy's python, not the shared environment's.
    setenv("VELLUMARK_PYTHON", (copy / "bin" / "python").c_str(), 1);
    setenv("DO_NOT_TRACK", "1", 1);
  }

  // Runs once after the last test. It removes root, with the environment copy and every test's
  // project; the error_code keeps a failed removal from throwing.
  static void TearDownTestSuite() {
    unsetenv("VELLUMARK_PYTHON");
    std::error_code ignored;
    if (!root.empty())
      fs::remove_all(root, ignored);
  }

  void SetUp() override {
    if (!prepared) {
      // ASSERT_* inside prepare() only returns from prepare; ASSERT_NO_FATAL_FAILURE carries that
      // failure into SetUp, so the test body does not run.
      ASSERT_NO_FATAL_FAILURE(prepare());
      prepared = true;
    }
    project = root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    vellumark::test::copy_shop_with_models(project, {"broken.sql", "after_broken.sql"});
    // dbt reads profiles.yml from the copied project.
    setenv("DBT_PROFILES_DIR", project.c_str(), 1);
  }

  static void expect_restored() {
    EXPECT_EQ(read_file(runnable), original);
    EXPECT_EQ(fs::last_write_time(runnable), original_time);
    EXPECT_FALSE(fs::exists(backup_path_for(runnable.string())));
  }
};

// The child of a failed node runs only under the patch.
TEST_F(DbtSourcePatchTest, ChildRunsAgainstPatchedDbtAndTheFileComesBack) {
  // in_child says whether the callback is expected to run in a child, which is when a
  // ProcessResult is returned, or in this process (nullopt). summary is the skip count expected in
  // dbt's output.
  struct Case {
    const char* name;
    DialectModulePatchMap patches;
    bool in_child;
    const char* summary;
  } cases[] = {
      {"patched", {{DBTDialect::DUCKDB, PREVENT_SKIPPING_ON_ERROR()}}, true, "SKIP=0"},
      {"no patches for the dialect",
       {{DBTDialect::POSTGRES, PREVENT_SKIPPING_ON_ERROR()}},
       false,
       "SKIP=1"},
  };
  // Both cases use the same project and runnable.py, so the first case's expect_restored also
  // shows the second case starts from the original file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DBTProject proj(project.string(), DBTDialect::DUCKDB, DBTVersion::v1_7);
    std::string in_process_output;
    const auto run_broken =
        DBTProject::patch_module_temporarily(c.patches)([&in_process_output](DBTProject& p) {
          const ToolResult result = p.run_dbt_command({"run", "-s", "broken+"});
          // In the child, stdout is what ends up in result->stdout_text, so it is flushed before
          // the lambda returns.
          std::cout << result.out << std::flush;
          in_process_output = result.out;
        });
    std::optional<vellumark::foundation::ProcessResult> result = run_broken(proj);
    ASSERT_EQ(result.has_value(), c.in_child);
    const std::string output = c.in_child ? result->stdout_text : in_process_output;
    EXPECT_NE(output.find(c.summary), std::string::npos) << output;
    if (c.in_child) {
      EXPECT_EQ(result->returncode, 0) << result->stderr_text;
      // The assignment happened in the child's memory, so this process's string stays empty.
      EXPECT_EQ(in_process_output, ""); // the method's own effects stay in the child
    }
    expect_restored();
  }
}

TEST_F(DbtSourcePatchTest, AnErrorInTheChildIsReportedAndTheFileComesBack) {
  DBTProject proj(project.string(), DBTDialect::DUCKDB, DBTVersion::v1_7);
  const auto failing = DBTProject::patch_module_temporarily(
      {{DBTDialect::DUCKDB, PREVENT_SKIPPING_ON_ERROR()}})([](DBTProject& p) {
    // The child reads the module file dbt actually imports, and throws only if it holds the
    // patched text.
    const std::string path = *p.bridge().module_source("dbt.task.runnable");
    if (read_file(path).find(prevent_skpping_on_error_to) != std::string::npos) {
      throw std::runtime_error("saw the patched source");
    }
  });
  const auto result = failing(proj);
  ASSERT_TRUE(result.has_value());
  // The exception makes the child exit with 1, and its message reaches stderr followed by a
  // newline.
  EXPECT_EQ(result->returncode, 1);
  EXPECT_EQ(result->stderr_text, "saw the patched source\n");
  expect_restored();
}

TEST_F(DbtSourcePatchTest, SigtermDuringTheRunPutsTheFileBackFirst) {
  // The child writes this marker from inside the patched callback, so the parent knows the patch
  // is in place.
  const fs::path started = project / "started";
  const pid_t patcher = fork();
  ASSERT_GE(patcher, 0);
  if (patcher == 0) {
    {
      DBTProject proj(project.string(), DBTDialect::DUCKDB, DBTVersion::v1_7);
      DBTProject::patch_module_temporarily({{DBTDialect::DUCKDB, PREVENT_SKIPPING_ON_ERROR()}})(
          [&started](DBTProject&) {
            // pause() blocks until a signal arrives, which keeps the patch applied until the
            // SIGTERM below.
            std::ofstream(started) << "yes";
            ::pause();
          })(proj);
    }
    ::_exit(0);
  }
  // Waits at most 600 × 50 ms = 30 s.
  for (int i = 0; i < 600 && !fs::exists(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(started));
  EXPECT_NE(read_file(runnable).find(prevent_skpping_on_error_to), std::string::npos);
  ::kill(patcher, SIGTERM);
  int status = 0;
  waitpid(patcher, &status, 0);
  // The patcher still ends by SIGTERM rather than by a normal exit, and expect_restored then shows
  // the file was put back before it ended.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  expect_restored();
}

} // namespace
