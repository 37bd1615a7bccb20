// The adapter installer against real pip in a scratch environment fed from a folder of tiny
// wheels that the test writes: no network.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/process.hpp"
#include "project/install.hpp"

namespace fs = std::filesystem;
using vellumark::foundation::DBTDialect;
using vellumark::foundation::DBTVersion;
using namespace vellumark::project;

namespace {

// Shared by every test in the suite: the scratch directory, its virtual environment's interpreter,
// the logging wrapper, and the file the wrapper appends to; `prepare` fills it once and
// `TearDownTestSuite` removes the directory.
struct Scratch {
  fs::path root;
  fs::path python;  // the scratch environment's own interpreter
  fs::path wrapper; // logs each run's arguments, then starts `python`
  fs::path log;
};

// Runs `argv` with default process options and hands back the result unchecked; callers look at
// `ok()` and `stderr_text` themselves.
vellumark::foundation::ProcessResult run(const std::vector<std::string>& argv) {
  vellumark::foundation::ProcessOptions options;
  options.argv = argv;
  return vellumark::foundation::run_process(options);
}

class InstallerTest : public ::testing::Test {
protected:
  static inline Scratch scratch;

  // Set only after `prepare` returns without a fatal failure, so a failed preparation is tried
  // again by the next test's `SetUp` rather than leaving a half-built scratch behind.
  static inline bool prepared = false;

  // Once per process, from SetUp: a failure here fails the test instead of skipping it.
  static void prepare() {
    // `mkdtemp` overwrites the X's in place, so `pattern` then names the directory it created.
    char pattern[] = "/tmp/vellumark-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch.root = pattern;
    const auto venv = run({"python3", "-m", "venv", (scratch.root / "venv").string()});
    ASSERT_TRUE(venv.ok()) << venv.stderr_text;
    scratch.python = scratch.root / "venv" / "bin" / "python";
    // Builds the local wheel folder; going by the expected freeze lines, the part after a colon is
    // a requirement the wheel pulls in: installing `dbt-duckdb==1.7.2` alone also leaves
    // `dbt-core==1.7.3`.
    const auto wheels = run(
        {scratch.python.string(), std::string(VELLUMARK_FIXTURES_DIR) + "/installer/make_wheels.py",
         (scratch.root / "wheels").string(), "dbt-core==1.6.0", "dbt-core==1.7.3",
         "dbt-duckdb==1.6.1:dbt-core~=1.6.0", "dbt-duckdb==1.7.2:dbt-core~=1.7.0",
         "dbt-postgres==1.7.0:dbt-core~=1.7.0", "dbt-extras==0.1.0"});
    ASSERT_TRUE(wheels.ok()) << wheels.stderr_text;
    scratch.log = scratch.root / "runs.log";
    scratch.wrapper = scratch.root / "python-logged";
    // The wrapper logs `$*`, the arguments without the interpreter's path, so each logged line
    // reads like `-m pip list`, then replaces itself with the real interpreter.
    std::ofstream(scratch.wrapper) << "#!/bin/sh\necho \"$*\" >> '" << scratch.log.string()
                                   << "'\nexec '" << scratch.python.string() << "' \"$@\"\n";
    fs::permissions(scratch.wrapper, fs::perms::owner_all);
    // The installer is sent to the wrapper; the pip variables keep pip off any index and on the
    // wheel folder, which is why a failed install's output mentions "Looking in links".
    setenv("VELLUMARK_PYTHON", scratch.wrapper.c_str(), 1);
    setenv("PIP_NO_INDEX", "1", 1);
    setenv("PIP_FIND_LINKS", (scratch.root / "wheels").c_str(), 1);
    setenv("PIP_DISABLE_PIP_VERSION_CHECK", "1", 1);
  }

  void SetUp() override {
    if (!prepared) {
      ASSERT_NO_FATAL_FAILURE(prepare());
      prepared = true;
    }
  }

  // Only the interpreter override is removed; the pip variables stay set for the rest of the
  // process.
  static void TearDownTestSuite() {
    unsetenv("VELLUMARK_PYTHON");
    std::error_code ec;
    if (!scratch.root.empty())
      fs::remove_all(scratch.root, ec);
  }

  // The environment holds exactly `packages` among the "dbt-" ones.
  static void reset(const std::vector<std::string>& packages) {
    // All four package names are uninstalled whatever is present, and the outcome is not checked;
    // only the install that follows must succeed.
    std::vector<std::string> uninstall = {scratch.python.string(), "-m", "pip", "uninstall", "-y"};
    for (const char* name : {"dbt-core", "dbt-duckdb", "dbt-postgres", "dbt-extras"}) {
      uninstall.emplace_back(name);
    }
    run(uninstall);
    if (!packages.empty()) {
      std::vector<std::string> install = {scratch.python.string(), "-m", "pip", "install"};
      install.insert(install.end(), packages.begin(), packages.end());
      const auto done = run(install);
      ASSERT_TRUE(done.ok()) << done.stderr_text;
    }
    // `reset` calls the interpreter directly, not the wrapper, so dropping the log leaves each
    // case with only the installer's own runs.
    fs::remove(scratch.log);
  }

  // Also run on the unwrapped interpreter, so it never lands in the log; its result is compared
  // with a case's `after`, which lists only "dbt-" lines.
  static std::vector<std::string> dbt_packages() {
    return dbt_freeze_lines(run({scratch.python.string(), "-m", "pip", "freeze"}).stdout_text);
  }

  // One entry per wrapper run in call order; with no log file the list is empty.
  static std::vector<std::string> logged_runs() {
    std::ifstream in(scratch.log);
    std::vector<std::string> runs;
    for (std::string line; std::getline(in, line);)
      runs.push_back(line);
    return runs;
  }
};

TEST_F(InstallerTest, InstallsAndReportsAsPipLeavesTheEnvironment) {
  const std::vector<std::string> old_duckdb = {"dbt-core==1.6.0", "dbt-duckdb==1.6.1",
                                               "dbt-extras==0.1.0"};
  struct Case {
    const char* name;
    std::vector<std::string> before;
    DBTDialect dialect;
    DBTVersion version;
    // Pairs with `runs`: a non-empty text means the install succeeds and the wrapper log ends with
    // a final `pip list`.
    std::string stdout_text; // empty: the failed install's own output is expected
    std::vector<std::string> runs;
    std::vector<std::string> after;
  } cases[] = {
      {"same minor version",
       {"dbt-duckdb==1.7.2"},
       DBTDialect::DUCKDB,
       DBTVersion::v1_7,
       "dbt-duckdb 1.7 is already installed",
       {"-m pip list"},
       {"dbt-core==1.7.3", "dbt-duckdb==1.7.2"}},
      {"another minor version",
       old_duckdb,
       DBTDialect::DUCKDB,
       DBTVersion::v1_7,
       "dbt-duckdb 1.7 has been successfully installed",
       {"-m pip list", "-m pip freeze",
        "-m pip uninstall -y dbt-core==1.6.0 dbt-duckdb==1.6.1 dbt-extras==0.1.0",
        "-m pip install dbt-duckdb~=1.7.0", "-m pip list"},
       {"dbt-core==1.7.3", "dbt-duckdb==1.7.2"}},
      {"nothing installed",
       {},
       DBTDialect::POSTGRES,
       DBTVersion::v1_7,
       "dbt-postgres 1.7 has been successfully installed",
       {"-m pip list", "-m pip freeze", "-m pip install dbt-postgres~=1.7.0", "-m pip list"},
       {"dbt-core==1.7.3", "dbt-postgres==1.7.0"}},
      {"failed install puts the old packages back",
       old_duckdb,
       DBTDialect::DUCKDB,
       DBTVersion::v1_5,
       "",
       {"-m pip list", "-m pip freeze",
        "-m pip uninstall -y dbt-core==1.6.0 dbt-duckdb==1.6.1 dbt-extras==0.1.0",
        "-m pip install dbt-duckdb~=1.5.0", "-m pip list",
        "-m pip install dbt-core==1.6.0 dbt-duckdb==1.6.1 dbt-extras==0.1.0"},
       old_duckdb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(c.before);
    const auto [installed, error_text, output_text] = setup_dbt(c.dialect, c.version);
    EXPECT_EQ(installed, !c.stdout_text.empty());
    // The failing case: no 1.5 wheel exists, so pip's own error and its links notice are checked
    // instead of an exact message.
    if (c.stdout_text.empty()) {
      EXPECT_NE(error_text.find("No matching distribution found for dbt-duckdb~=1.5.0"),
                std::string::npos)
          << error_text;
      EXPECT_NE(output_text.find("Looking in links"), std::string::npos) << output_text;
    } else {
      EXPECT_EQ(error_text, "");
      EXPECT_EQ(output_text, c.stdout_text);
    }
    // The expected order is list, freeze to record the current pins, uninstall of those pins,
    // install of `~=` the minor version, then list; on failure the recorded pins are installed
    // again, restoring `old_duckdb`.
    EXPECT_EQ(logged_runs(), c.runs);
    EXPECT_EQ(dbt_packages(), c.after);
  }
}

TEST_F(InstallerTest, AsksTheChosenInterpretersPipNotThePipOnThePath) {
  reset({"dbt-duckdb==1.7.2"});
  // A `pip` on the search path that knows nothing of the scratch environment.
  const fs::path decoy_dir = scratch.root / "decoy";
  fs::create_directories(decoy_dir);
  // The decoy reports 1.3.0, so an installer that asked the `pip` on PATH would wrongly find 1.7
  // missing.
  std::ofstream(decoy_dir / "pip") << "#!/bin/sh\necho 'dbt-duckdb 1.3.0'\n";
  fs::permissions(decoy_dir / "pip", fs::perms::owner_all);
  const std::string saved_path = getenv("PATH");
  setenv("PATH", (decoy_dir.string() + ":" + saved_path).c_str(), 1);
  const bool installed = is_dbt_installed(DBTDialect::DUCKDB, DBTVersion::v1_7);
  // Restored straight after the one call so the later checks and tests see the usual search path.
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_TRUE(installed);
  // Only `dbt-duckdb==1.7.2` is installed, so another minor version or another adapter counts as
  // absent.
  EXPECT_FALSE(is_dbt_installed(DBTDialect::DUCKDB, DBTVersion::v1_6));
  EXPECT_FALSE(is_dbt_installed(DBTDialect::POSTGRES, DBTVersion::v1_7));
}

TEST_F(InstallerTest, AnInterpreterThatCannotStartIsAnError) {
  // A path with no interpreter behind it must make `setup_dbt` throw; the wrapper is put back
  // afterwards for the tests that follow.
  setenv("VELLUMARK_PYTHON", (scratch.root / "no-such-python").c_str(), 1);
  EXPECT_ANY_THROW(setup_dbt(DBTDialect::DUCKDB, DBTVersion::v1_7));
  setenv("VELLUMARK_PYTHON", scratch.wrapper.c_str(), 1);
}

} // namespace
