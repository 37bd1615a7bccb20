// The adapter installer against real pip in a scratch environment fed from a folder of tiny
// wheels that the test writes: no network.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/process.hpp"
#include "project/install.hpp"

namespace fs = std::filesystem;
using vellumark::foundation::DBTDialect;
using vellumark::foundation::DBTVersion;
using namespace vellumark::project;

namespace {

TEST(PipListTest, FirstMentionDecidesByMinorVersion) {
  const std::string listing = "Package      Version\n"
                              "------------ -------\n"
                              "dbt-core     1.7.4\n"
                              "dbt-duckdb   1.7.2\n"
                              "dbt-postgres 1.6.9\n"
                              "dbt-postgres 1.7.0\n"
                              "dbt-redshift 1.7.1   /src/dbt-redshift\n"
                              "dbt-snowflake 1\n";
  struct Case {
    const char* package;
    const char* version;
    bool expected;
  } cases[] = {
      {"dbt-duckdb", "1.7", true},     // another patch release of the minor version
      {"dbt-duckdb", "1.6", false},    // another minor version
      {"dbt-postgres", "1.7", false},  // a later matching line does not count
      {"dbt-redshift", "1.7", false},  // the last field is a location, not the version
      {"dbt-snowflake", "1.7", false}, // "1" has one part only
      {"dbt-bigquery", "1.7", false},  // not listed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listed_version_matches(listing, c.package, c.version), c.expected) << c.package;
  }
  EXPECT_TRUE(listed_version_matches("dbt-duckdb 1.7.0\r\n", "dbt-duckdb", "1.7"));
  EXPECT_FALSE(listed_version_matches("", "dbt-duckdb", "1.7"));
}

TEST(PipFreezeTest, KeepsWholeDbtLinesInOrder) {
  EXPECT_EQ(dbt_freeze_lines("agate==1.7.1\ndbt-core==1.7.4\nmy-dbt-x==1\n"
                             "dbt-duckdb @ file:///w/dbt_duckdb.whl\ndbt-extractor==0.5.1\n"),
            (std::vector<std::string>{"dbt-core==1.7.4", "dbt-duckdb @ file:///w/dbt_duckdb.whl",
                                      "dbt-extractor==0.5.1"}));
  EXPECT_TRUE(dbt_freeze_lines("").empty());
}

// --- pip's failures, from a stand-in interpreter ---------------------------------------------

// Answers `-m pip CMD ...` from files of its folder: CMD.out (standard output), CMD.err
// (standard error) and CMD.status (exit status); once an install has ended with status 0,
// `list` answers from list-after.out. Every call is logged.
constexpr const char* FAKE_PYTHON = R"SH(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/calls.log"
cmd="$3"
[ "$cmd" = list ] && [ -e "$here/installed" ] && [ -e "$here/list-after.out" ] && cmd=list-after
[ -e "$here/$cmd.out" ] && cat "$here/$cmd.out"
[ -e "$here/$cmd.err" ] && cat "$here/$cmd.err" >&2
status=$(cat "$here/$cmd.status" 2>/dev/null || echo 0)
[ "$3" = install ] && [ "$status" = 0 ] && touch "$here/installed"
exit "$status"
)SH";

TEST(InstallerFailuresTest, PipFailuresAreHandledAsTheInstallerPromises) {
  char pattern[] = "/tmp/vellumark-fakepip-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path python = dir / "python";
  std::ofstream(python) << FAKE_PYTHON;
  fs::permissions(python, fs::perms::owner_all);
  const char* chosen = getenv("VELLUMARK_PYTHON");
  const std::optional<std::string> saved_python =
      chosen ? std::optional<std::string>(chosen) : std::nullopt;
  setenv("VELLUMARK_PYTHON", python.c_str(), 1);

  const std::string old_list = "dbt-core 1.6.0\ndbt-duckdb 1.6.1\n";
  const std::string new_list = "dbt-core 1.7.3\ndbt-duckdb 1.7.2\n";
  const std::string frozen = "agate==1.7.1\ndbt-core==1.6.0\ndbt-duckdb==1.6.1\n";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    InstallOutcome result;
    std::vector<std::string> calls;
  } cases[] = {
      {"a failed list run answers false even with a matching line",
       {{"list.out", new_list},
        {"list.status", "1"},
        {"list-after.out", new_list},
        {"freeze.out", frozen}},
       {true, "", "dbt-duckdb 1.7 has been successfully installed"},
       {"-m pip list", "-m pip freeze", "-m pip uninstall -y dbt-core==1.6.0 dbt-duckdb==1.6.1",
        "-m pip install dbt-duckdb~=1.7.0", "-m pip list"}},
      {"a failed freeze run still counts what it printed; a failed uninstall is ignored",
       {{"list.out", old_list},
        {"list-after.out", new_list},
        {"freeze.out", frozen},
        {"freeze.status", "2"},
        {"uninstall.status", "1"},
        {"uninstall.err", "busy"}},
       {true, "", "dbt-duckdb 1.7 has been successfully installed"},
       {"-m pip list", "-m pip freeze", "-m pip uninstall -y dbt-core==1.6.0 dbt-duckdb==1.6.1",
        "-m pip install dbt-duckdb~=1.7.0", "-m pip list"}},
      {"an install that works but leaves another version gives its own texts",
       {{"list.out", old_list},
        {"list-after.out", old_list},
        {"freeze.out", frozen},
        {"install.out", "Successfully installed"},
        {"install.err", "a warning"}},
       {false, "a warning", "Successfully installed"},
       {"-m pip list", "-m pip freeze", "-m pip uninstall -y dbt-core==1.6.0 dbt-duckdb==1.6.1",
        "-m pip install dbt-duckdb~=1.7.0", "-m pip list",
        "-m pip install dbt-core==1.6.0 dbt-duckdb==1.6.1"}},
      {"nothing to put back after a failed install when nothing was removed",
       {{"install.status", "1"}, {"install.err", "ERROR: no dbt-duckdb~=1.7.0"}},
       {false, "ERROR: no dbt-duckdb~=1.7.0", ""},
       {"-m pip list", "-m pip freeze", "-m pip install dbt-duckdb~=1.7.0", "-m pip list"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path() != python)
        fs::remove(entry.path());
    }
    for (const auto& [name, text] : c.files)
      std::ofstream(dir / name) << text;
    EXPECT_EQ(setup_dbt(DBTDialect::DUCKDB, DBTVersion::v1_7), c.result);
    std::vector<std::string> calls;
    std::ifstream in(dir / "calls.log");
    for (std::string line; std::getline(in, line);)
      calls.push_back(line);
    EXPECT_EQ(calls, c.calls);
  }
  if (saved_python)
    setenv("VELLUMARK_PYTHON", saved_python->c_str(), 1);
  else
    unsetenv("VELLUMARK_PYTHON");
  fs::remove_all(dir);
}

// --- real pip ----------------------------------------------------------------------------

struct Scratch {
  fs::path root;
  fs::path python;  // the scratch environment's own interpreter
  fs::path wrapper; // logs each run's arguments, then starts `python`
  fs::path log;
};

vellumark::foundation::ProcessResult run(const std::vector<std::string>& argv) {
  vellumark::foundation::ProcessOptions options;
  options.argv = argv;
  return vellumark::foundation::run_process(options);
}

class InstallerTest : public ::testing::Test {
protected:
  static inline Scratch scratch;

  static inline bool prepared = false;

  // Once per process, from SetUp: a failure here fails the test instead of skipping it.
  static void prepare() {
    char pattern[] = "/tmp/vellumark-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch.root = pattern;
    const auto venv = run({"python3", "-m", "venv", (scratch.root / "venv").string()});
    ASSERT_TRUE(venv.ok()) << venv.stderr_text;
    scratch.python = scratch.root / "venv" / "bin" / "python";
    const auto wheels = run(
        {scratch.python.string(), std::string(VELLUMARK_FIXTURES_DIR) + "/installer/make_wheels.py",
         (scratch.root / "wheels").string(), "dbt-core==1.6.0", "dbt-core==1.7.3",
         "dbt-duckdb==1.6.1:dbt-core~=1.6.0", "dbt-duckdb==1.7.2:dbt-core~=1.7.0",
         "dbt-postgres==1.7.0:dbt-core~=1.7.0", "dbt-extras==0.1.0"});
    ASSERT_TRUE(wheels.ok()) << wheels.stderr_text;
    scratch.log = scratch.root / "runs.log";
    scratch.wrapper = scratch.root / "python-logged";
    std::ofstream(scratch.wrapper) << "#!/bin/sh\necho \"$*\" >> '" << scratch.log.string()
                                   << "'\nexec '" << scratch.python.string() << "' \"$@\"\n";
    fs::permissions(scratch.wrapper, fs::perms::owner_all);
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

  static void TearDownTestSuite() {
    unsetenv("VELLUMARK_PYTHON");
    std::error_code ec;
    if (!scratch.root.empty())
      fs::remove_all(scratch.root, ec);
  }

  // The environment holds exactly `packages` among the "dbt-" ones.
  static void reset(const std::vector<std::string>& packages) {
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
    fs::remove(scratch.log);
  }

  static std::vector<std::string> dbt_packages() {
    return dbt_freeze_lines(run({scratch.python.string(), "-m", "pip", "freeze"}).stdout_text);
  }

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
    if (c.stdout_text.empty()) {
      EXPECT_NE(error_text.find("No matching distribution found for dbt-duckdb~=1.5.0"),
                std::string::npos)
          << error_text;
      EXPECT_NE(output_text.find("Looking in links"), std::string::npos) << output_text;
    } else {
      EXPECT_EQ(error_text, "");
      EXPECT_EQ(output_text, c.stdout_text);
    }
    EXPECT_EQ(logged_runs(), c.runs);
    EXPECT_EQ(dbt_packages(), c.after);
  }
}

TEST_F(InstallerTest, AsksTheChosenInterpretersPipNotThePipOnThePath) {
  reset({"dbt-duckdb==1.7.2"});
  // A `pip` on the search path that knows nothing of the scratch environment.
  const fs::path decoy_dir = scratch.root / "decoy";
  fs::create_directories(decoy_dir);
  std::ofstream(decoy_dir / "pip") << "#!/bin/sh\necho 'dbt-duckdb 1.3.0'\n";
  fs::permissions(decoy_dir / "pip", fs::perms::owner_all);
  const std::string saved_path = getenv("PATH");
  setenv("PATH", (decoy_dir.string() + ":" + saved_path).c_str(), 1);
  const bool installed = is_dbt_installed(DBTDialect::DUCKDB, DBTVersion::v1_7);
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_TRUE(installed);
  EXPECT_FALSE(is_dbt_installed(DBTDialect::DUCKDB, DBTVersion::v1_6));
  EXPECT_FALSE(is_dbt_installed(DBTDialect::POSTGRES, DBTVersion::v1_7));
}

TEST_F(InstallerTest, AnInterpreterThatCannotStartIsAnError) {
  setenv("VELLUMARK_PYTHON", (scratch.root / "no-such-python").c_str(), 1);
  EXPECT_ANY_THROW(setup_dbt(DBTDialect::DUCKDB, DBTVersion::v1_7));
  setenv("VELLUMARK_PYTHON", scratch.wrapper.c_str(), 1);
}

} // namespace
