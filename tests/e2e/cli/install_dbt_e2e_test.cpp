// install-dbt against a stand-in interpreter whose `-m pip` keeps its package list in a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cli_support.hpp"
#include "foundation/atomic_file.hpp"

namespace vellumark::e2e {
namespace {

// Installs only the requirements it knows; everything else fails as pip does.
const char* FAKE_PYTHON = R"(#!/bin/bash
state="$FAKE_PIP_STATE"
[ "$1 $2" = "-m pip" ] || { echo "unexpected: $*" >&2; exit 2; }
shift 2
cmd=$1; shift
case "$cmd" in
  list) echo "Package    Version"; echo "---------- -------"; cat "$state" ;;
  freeze) sed 's/ /==/' "$state" ;;
  uninstall)
    for p in "$@"; do
      [ "$p" = "-y" ] && continue
      grep -v "^${p%%==*} " "$state" > "$state.new"; mv "$state.new" "$state"
    done ;;
  install)
    for req in "$@"; do
      case "$req" in
        dbt-postgres~=1.7.0) echo "dbt-postgres 1.7.3" >> "$state"; echo "Successfully installed dbt-postgres-1.7.3" ;;
        *==*) echo "${req%%==*} ${req##*==}" >> "$state" ;;
        *) echo "ERROR: No matching distribution found for $req" >&2; exit 1 ;;
      esac
    done ;;
esac
)";

// Each test gets a fresh directory holding the fake interpreter and the state file that the script
// reads and rewrites as its package list.
class InstallDbt : public ::testing::Test {
protected:
  void SetUp() override {
    python = dir.path() / "python";
    // The script must be executable, because the program starts it as its Python interpreter.
    std::ofstream(python) << FAKE_PYTHON;
    ::chmod(python.c_str(), 0755);
    state = dir.path() / "installed.txt";
    // Starting state: dbt-core 1.7.11 and dbt-duckdb 1.7.5, one "name version" line each, in the
    // format the script's list and freeze commands print.
    std::ofstream(state) << "dbt-core 1.7.11\ndbt-duckdb 1.7.5\n";
  }

  // The interpreter is chosen through VELLUMARK_PYTHON, and FAKE_PIP_STATE tells the script which
  // file to use, so no real pip is ever touched.
  RunResult install(const std::string& dialect, const std::string& version,
                    const std::string& interpreter) {
    return run_vellumark({"install-dbt", "--dialect", dialect, "--version", version},
                         {{"VELLUMARK_PYTHON", interpreter}, {"FAKE_PIP_STATE", state.string()}});
  }

  TempDir dir;
  fs::path python;
  fs::path state;
};

// The cases share one state file and run in order, so each starts from what the one before left.
// The duckdb case finds its package. The postgres install replaces both packages with dbt-postgres
// 1.7.3. The failing snowflake install must leave that list as it was.
TEST_F(InstallDbt, AnswersEveryOutcomeInItsEnvelope) {
  struct Case {
    std::string name;
    std::string dialect;
    std::string line;
    std::string installed_after;
  } cases[] = {
      {"already installed", "duckdb",
       R"({"success": true, "stderr": "", "stdout": "dbt-duckdb 1.7 is already installed"})",
       "dbt-core 1.7.11\ndbt-duckdb 1.7.5\n"},
      {"installed now", "postgres",
       R"({"success": true, "stderr": "", "stdout": "dbt-postgres 1.7 has been successfully installed"})",
       "dbt-postgres 1.7.3\n"},
      // A failed install is a failure, with pip's own texts; the old packages come back.
      {"install fails", "snowflake",
       R"({"success": false, "stderr": "ERROR: No matching distribution found for dbt-snowflake~=1.7.0\n", "stdout": ""})",
       "dbt-postgres 1.7.3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = install(c.dialect, "1.7", python.string());
    // The status is 0 even when the install fails: the outcome is carried only by the envelope's
    // success field.
    EXPECT_EQ(r.status, 0) << r.err;
    // An exact text comparison, so key order, spacing and the trailing newline are all part of the
    // contract.
    EXPECT_EQ(r.out, c.line + "\n");
    EXPECT_EQ(foundation::read_file(state), c.installed_after);
  }
}

TEST_F(InstallDbt, InterpreterThatCannotStartIsAnErrorEnvelope) {
  // Nothing is ever created at no-python, so the interpreter cannot be started at all.
  RunResult r = install("duckdb", "1.7", (dir.path() / "no-python").string());
  EXPECT_EQ(r.status, 0) << r.err;
  auto envelope = parse_line(r.out);
  // The prefix fixes the key order, the false success and the empty stdout. The wording of stderr
  // comes from the start failure, so the test only requires it to be non-empty.
  EXPECT_EQ(r.out.rfind(R"({"success": false, "stdout": "", "stderr": ")", 0), 0u) << r.out;
  EXPECT_FALSE(envelope.at("stderr").as_string().empty());
}

} // namespace
} // namespace vellumark::e2e
