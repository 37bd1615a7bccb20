// Source patching on plain files: what is written, what comes back, and that it comes back on
// errors, signals and after a killed patcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"
#include "project/child_run.hpp"
#include "project/module_patcher.hpp"
#include "project/source_backups.hpp"
#include "project/source_patch.hpp"
#include "project/source_patch_scope.hpp"

namespace fs = std::filesystem;
using namespace vellumark::project;
using vellumark::foundation::read_file;

namespace {

TEST(ApplyReplacementsTest, PairsApplyInOrderToTheChangedText) {
  struct Case {
    const char* text;
    ReplacementPairs pairs;
    const char* expected;
  } cases[] = {
      {"a-a", {{"a", "b"}}, "b-b"},
      {"a", {{"a", "b"}, {"b", "c"}}, "c"}, // the second pair sees the first one's result
      {"abc", {{"zz", "y"}}, "abc"},
      {"abc", {}, "abc"},
      {"aaa", {{"aa", "a"}}, "aa"}, // no overlapping matches
      {"x", {{"", "y"}}, "x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply_replacements(c.text, c.pairs), c.expected);
}

TEST(PreventSkippingTableTest, CommentsOutTheSkipStep) {
  EXPECT_EQ(prevent_skipping_on_error_from.size(), 183u);
  EXPECT_EQ(prevent_skpping_on_error_to.size(), 189u);
  const auto& table = PREVENT_SKIPPING_ON_ERROR();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].first, "dbt.task.runnable");
  const std::string source = "    def run(self):" + prevent_skipping_on_error_from + "        x\n";
  EXPECT_EQ(apply_replacements(source, table[0].second),
            "    def run(self):" + prevent_skpping_on_error_to + "        x\n");
}

class SourceFilesTest : public ::testing::Test {
protected:
  fs::path root; // what Python would have on its path
  fs::path dir;  // the package "pkg"
  std::map<std::string, std::optional<std::string>> paths;

  void SetUp() override {
    char pattern[] = "/tmp/vellumark-patch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    dir = root / "pkg";
    fs::create_directories(dir / "sub");
    write("a.py", "alpha = 1\nalpha = 2\n");
    write("b.py", "beta = 1\n");
    // Installed sources are old: a written-back file must not look newer than its bytecode.
    for (const char* name : {"a.py", "b.py"}) {
      fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(24));
    }
    paths = {{"pkg.a", (dir / "a.py").string()},
             {"pkg.b", (dir / "b.py").string()},
             {"pkg.builtin", std::nullopt}};
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // A patcher killed with SIGKILL while `patches` is in force.
  void kill_patcher_midway(const ModulePatchTable& patches) {
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
      SourcePatchScope scope(patches, locator());
      ::kill(::getpid(), SIGKILL);
      ::_exit(0);
    }
    int status = 0;
    waitpid(killed, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  ModuleLocator locator() {
    return [this](const std::string& module) {
      const auto found = paths.find(module);
      if (found == paths.end())
        throw std::runtime_error("No module named '" + module + "'");
      return found->second;
    };
  }
  ModulePatchTable table() {
    return {{"pkg.a", {{"alpha", "gamma"}, {"gamma = 2", "delta = 2"}}},
            {"pkg.b", {{"not there", "x"}}},
            {"pkg.builtin", {{"x", "y"}}}};
  }
};

TEST_F(SourceFilesTest, FixImportsWritesAndRecordsReverseRestoresBytesAndTime) {
  const auto a_time = fs::last_write_time(dir / "a.py");
  const RestoreRecord record = fix_imports(table(), locator());

  EXPECT_EQ(read_file(dir / "a.py"), "gamma = 1\ndelta = 2\n");
  EXPECT_EQ(read_file(dir / "b.py"), "beta = 1\n");
  ASSERT_EQ(record.size(), 2u); // the module without a file is left out
  EXPECT_EQ(record[0].module, "pkg.a");
  EXPECT_EQ(record[0].path, (dir / "a.py").string());
  EXPECT_EQ(record[0].original_text, "alpha = 1\nalpha = 2\n");
  EXPECT_EQ(record[1].module, "pkg.b");
  EXPECT_EQ(read_file(backup_path_for(record[0].path)), "alpha = 1\nalpha = 2\n");

  reverse_fix_imports(record);
  EXPECT_EQ(read_file(dir / "a.py"), "alpha = 1\nalpha = 2\n");
  EXPECT_EQ(fs::last_write_time(dir / "a.py"), a_time);
  EXPECT_FALSE(fs::exists(backup_path_for(record[0].path)));
  EXPECT_FALSE(fs::exists(backup_path_for(record[1].path)));
}

TEST_F(SourceFilesTest, ReverseSkipsADeletedFileAndRestoresTheRest) {
  const RestoreRecord record = fix_imports(table(), locator());
  fs::remove(dir / "b.py");
  reverse_fix_imports(record);
  EXPECT_FALSE(fs::exists(dir / "b.py"));
  EXPECT_EQ(read_file(dir / "a.py"), "alpha = 1\nalpha = 2\n");
  reverse_fix_imports({});
}

TEST_F(SourceFilesTest, FailuresLeaveEveryFileAsItWas) {
  // A module that cannot be loaded: nothing is touched, since all are loaded first.
  ModulePatchTable missing = table();
  missing.push_back({"pkg.missing", {}});
  EXPECT_THROW(fix_imports(missing, locator()), std::runtime_error);
  EXPECT_EQ(read_file(dir / "a.py"), "alpha = 1\nalpha = 2\n");
  EXPECT_FALSE(fs::exists(backup_path_for((dir / "a.py").string())));

  // A source that cannot be read after an earlier file was written: that file comes back.
  fs::create_directory(dir / "c.py");
  paths["pkg.c"] = (dir / "c.py").string();
  ModulePatchTable unreadable = table();
  unreadable.push_back({"pkg.c", {}});
  EXPECT_ANY_THROW(fix_imports(unreadable, locator()));
  EXPECT_EQ(read_file(dir / "a.py"), "alpha = 1\nalpha = 2\n");
  EXPECT_FALSE(fs::exists(backup_path_for((dir / "a.py").string())));
}

TEST_F(SourceFilesTest, AFileNamedTwiceIsPatchedOnAndGetsItsFirstTextBack) {
  const auto a_time = fs::last_write_time(dir / "a.py");
  paths["pkg.alias_of_a"] = (dir / "a.py").string();
  const ModulePatchTable twice = {{"pkg.a", {{"alpha", "gamma"}}},
                                  {"pkg.alias_of_a", {{"gamma = 2", "delta = 2"}}},
                                  {"pkg.a", {{"delta", "omega"}}}};
  const RestoreRecord record = fix_imports(twice, locator());
  EXPECT_EQ(read_file(dir / "a.py"), "gamma = 1\nomega = 2\n");
  for (const auto& entry : record)
    EXPECT_EQ(entry.original_text, "alpha = 1\nalpha = 2\n") << entry.module;
  reverse_fix_imports(record);
  EXPECT_EQ(read_file(dir / "a.py"), "alpha = 1\nalpha = 2\n");
  EXPECT_EQ(fs::last_write_time(dir / "a.py"), a_time);
  EXPECT_FALSE(fs::exists(backup_path_for((dir / "a.py").string())));
}

TEST_F(SourceFilesTest, ScopeRepairsWhatAKilledPatcherLeftThenPatchesAndRestores) {
  // A patcher killed with SIGKILL: patched file, backup beside it.
  const std::string a = (dir / "a.py").string();
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    SourcePatchScope scope(table(), locator());
    ::kill(::getpid(), SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  waitpid(killed, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(read_file(a), "gamma = 1\ndelta = 2\n");
  EXPECT_TRUE(fs::exists(backup_path_for(a)));

  {
    SourcePatchScope scope(table(), locator());
    // Patched from the repaired text, not from the left-over patched one.
    EXPECT_EQ(scope.record()[0].original_text, "alpha = 1\nalpha = 2\n");
    EXPECT_EQ(read_file(a), "gamma = 1\ndelta = 2\n");
  }
  EXPECT_EQ(read_file(a), "alpha = 1\nalpha = 2\n");
  EXPECT_FALSE(fs::exists(backup_path_for(a)));
}

// Leftovers of other modules of the package are put right by the next patcher, whatever it
// patches, but never the files of a patcher that is still at work.
TEST_F(SourceFilesTest, NextPatcherSweepsThePackagesLeftoversButNotALivePatchersFiles) {
  write("e.py", "alpha = 5\n");
  write("f.py", "alpha = 6\n");
  write("sub/c.py", "alpha = 7\n");
  paths["pkg.e"] = (dir / "e.py").string();
  paths["pkg.f"] = (dir / "f.py").string();
  paths["pkg.sub.c"] = (dir / "sub" / "c.py").string();
  const ReplacementPairs to_gamma = {{"alpha", "gamma"}};
  ASSERT_NO_FATAL_FAILURE(
      kill_patcher_midway({{"pkg.a", to_gamma}, {"pkg.e", to_gamma}, {"pkg.f", to_gamma}}));
  write("e.py", "reinstalled\n"); // a reinstall replaced the patched file
  fs::remove(dir / "f.py");       // and this one is gone

  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t live = fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    SourcePatchScope scope({{"pkg.sub.c", to_gamma}}, locator());
    char byte = 'x';
    if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1)
      ::_exit(2);
    ::_exit(0); // no destructors: the scope's end below is the parent's business
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  {
    SourcePatchScope scope({{"pkg.b", {{"beta", "zeta"}}}}, locator());
    EXPECT_EQ(read_file(dir / "a.py"), "alpha = 1\nalpha = 2\n");
    EXPECT_EQ(read_file(dir / "e.py"), "reinstalled\n");
    EXPECT_FALSE(fs::exists(dir / "f.py"));
    EXPECT_EQ(read_file(dir / "sub" / "c.py"), "gamma = 7\n");
    for (const char* name : {"a.py", "e.py", "f.py"}) {
      EXPECT_FALSE(fs::exists(backup_path_for((dir / name).string()))) << name;
      EXPECT_FALSE(fs::exists(patched_copy_path_for((dir / name).string()))) << name;
    }
    EXPECT_TRUE(fs::exists(backup_path_for((dir / "sub" / "c.py").string())));
  }
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  waitpid(live, &status, 0);
  // The live patcher ended without writing back: the next patcher of that package repairs it.
  SourcePatchScope({{"pkg.b", {}}}, locator());
  EXPECT_EQ(read_file(dir / "sub" / "c.py"), "alpha = 7\n");
}

TEST_F(SourceFilesTest, ASecondPatcherWaitsForTheFirst) {
  const fs::path marker = dir / "second-patched";
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // Forked before the first patcher locks: a forked process would share its lock.
  const pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    char byte;
    if (::read(go[0], &byte, 1) != 1)
      ::_exit(2);
    {
      SourcePatchScope scope(table(), locator());
      // It saw the original text: the first patcher had put it back.
      const bool clean = scope.record()[0].original_text == "alpha = 1\nalpha = 2\n";
      std::ofstream(marker) << (clean ? "clean" : "dirty");
    }
    ::_exit(0);
  }
  std::optional<SourcePatchScope> first;
  first.emplace(table(), locator());
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(fs::exists(marker));
  first.reset();
  int status = 0;
  waitpid(second, &status, 0);
  EXPECT_EQ(read_file(marker), "clean");
  EXPECT_EQ(read_file(dir / "a.py"), "alpha = 1\nalpha = 2\n");
}

TEST_F(SourceFilesTest, ChildRunCapturesItsTextsAndStatus) {
  SourcePatchScope scope(table(), locator());
  const auto fine = run_in_child(
      [&] {
        std::printf("saw %s", read_file(dir / "a.py").substr(0, 9).c_str());
        std::fprintf(stderr, "note");
      },
      scope);
  EXPECT_EQ(fine.stdout_text, "saw gamma = 1");
  EXPECT_EQ(fine.stderr_text, "note");
  EXPECT_EQ(fine.returncode, 0);

  const auto failed = run_in_child([] { throw std::runtime_error("method failed"); }, scope);
  EXPECT_EQ(failed.stderr_text, "method failed\n");
  EXPECT_EQ(failed.returncode, 1);
}

// A forked copy of a process with another thread could find a lock that thread held (malloc's,
// a stream's) locked for ever: no child starts then, and the files still come back.
TEST_F(SourceFilesTest, ChildRunRefusesToForkBesideAnotherThread) {
  std::promise<void> stop;
  std::thread helper([done = stop.get_future()]() mutable { done.wait(); });
  const fs::path ran = dir / "ran";
  {
    SourcePatchScope scope(table(), locator());
    EXPECT_THROW(run_in_child([&] { std::ofstream(ran) << "x"; }, scope),
                 vellumark::foundation::VellumarkError);
  }
  stop.set_value();
  helper.join();
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_EQ(read_file(dir / "a.py"), "alpha = 1\nalpha = 2\n");
  // Alone again, it runs.
  SourcePatchScope scope(table(), locator());
  EXPECT_EQ(run_in_child([] {}, scope).returncode, 0);
}

TEST_F(SourceFilesTest, TerminationSignalsRestoreTheFilesFirst) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path grandchild_pid = dir / "grandchild.pid";
    fs::remove(grandchild_pid);
    const pid_t patcher = fork();
    ASSERT_GE(patcher, 0);
    if (patcher == 0) {
      {
        SourcePatchScope scope(table(), locator());
        run_in_child(
            [&] {
              std::ofstream(grandchild_pid) << ::getpid();
              ::pause();
            },
            scope);
      }
      ::_exit(0); // not reached: the signal ends the patcher once the files are back
    }
    for (int i = 0; i < 1200 && !fs::exists(grandchild_pid); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(read_file(dir / "a.py"), "gamma = 1\ndelta = 2\n");
    ::kill(patcher, sig);
    int status = 0;
    waitpid(patcher, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(read_file(dir / "a.py"), "alpha = 1\nalpha = 2\n");
    EXPECT_FALSE(fs::exists(backup_path_for((dir / "a.py").string())));
    const pid_t body = std::stoi(read_file(grandchild_pid));
    EXPECT_NE(::kill(body, 0), 0) << "the child run outlived its patcher";
  }
}

// The module files are found by a real Python (the bridge) on `root`; the method prints what it
// reads of pkg/a.py.
TEST_F(SourceFilesTest, WrappersOfWrappersRunTheInnerPatchOnlyWhenTheOuterHasNone) {
  using vellumark::foundation::DBTDialect;
  using vellumark::foundation::DBTVersion;
  setenv("VELLUMARK_PYTHON", "python3", 1);
  setenv("PYTHONPATH", root.c_str(), 1);
  setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  DBTProject proj(root.string(), DBTDialect::DUCKDB, DBTVersion::v1_7);
  int here = 0;
  const fs::path a = dir / "a.py";
  const ProjectMethod method = [&here, a](DBTProject&) {
    ++here;
    std::printf("%s", read_file(a).c_str());
  };
  const auto patches = [](const char* to) { return ModulePatchTable{{"pkg.a", {{"alpha", to}}}}; };
  const auto inner =
      DBTProject::patch_module_temporarily({{DBTDialect::DUCKDB, patches("inner")}})(method);
  struct Case {
    const char* name;
    DialectModulePatchMap outer;
    const char* seen; // by the child
  } cases[] = {
      {"outer has no entry", {{DBTDialect::POSTGRES, patches("outer")}}, "inner = 1\ninner = 2\n"},
      {"outer entry is empty", {{DBTDialect::DUCKDB, {}}}, "inner = 1\ninner = 2\n"},
      {"outer patches", {{DBTDialect::DUCKDB, patches("outer")}}, "outer = 1\nouter = 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = DBTProject::patch_module_temporarily(c.outer)(inner)(proj);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stdout_text, c.seen);
    EXPECT_EQ(result->returncode, 0) << result->stderr_text;
    EXPECT_EQ(here, 0);
    EXPECT_EQ(read_file(a), "alpha = 1\nalpha = 2\n");
  }
  // No patches anywhere: the method runs here.
  EXPECT_FALSE(DBTProject::patch_module_temporarily({})(method)(proj).has_value());
  EXPECT_EQ(here, 1);
  unsetenv("VELLUMARK_PYTHON");
  unsetenv("PYTHONPATH");
}

} // namespace
