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
#include <map>
#include <stdexcept>
#include <thread>

#include "foundation/atomic_file.hpp"
#include "project/source_patch.hpp"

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
  fs::path dir;
  std::map<std::string, std::optional<std::string>> paths;

  void SetUp() override {
    char pattern[] = "/tmp/vellumark-patch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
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
  void TearDown() override { fs::remove_all(dir); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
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
  EXPECT_EQ(fine.exit_status, 0);

  const auto failed = run_in_child([] { throw std::runtime_error("method failed"); }, scope);
  EXPECT_EQ(failed.stderr_text, "method failed\n");
  EXPECT_EQ(failed.exit_status, 1);
}

TEST_F(SourceFilesTest, TerminationSignalsRestoreTheFilesFirst) {
  for (const int sig : {SIGTERM, SIGINT}) {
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
    for (int i = 0; i < 100 && !fs::exists(grandchild_pid); ++i) {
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

} // namespace
