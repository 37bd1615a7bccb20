// The adapter installer's reading of pip's listings, and pip's failures from a stand-in
// interpreter. Real pip in a scratch environment is tested in tests/e2e/project.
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

// Only the first line naming the package decides, and it matches when its version shares the major
// and minor parts of the asked "1.7".
TEST(PipListTest, FirstMentionDecidesByMinorVersion) {
  // The header and dashed lines name no package, so they never match.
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
  // A Windows-style line ending is tolerated.
  EXPECT_TRUE(listed_version_matches("dbt-duckdb 1.7.0\r\n", "dbt-duckdb", "1.7"));
  // An empty listing matches nothing.
  EXPECT_FALSE(listed_version_matches("", "dbt-duckdb", "1.7"));
}

// Keeps the lines that begin with "dbt-", whole and in order, including direct-reference lines
// with " @ "; agate is dropped, as is a name like my-dbt-x that merely contains dbt.
TEST(PipFreezeTest, KeepsWholeDbtLinesInOrder) {
  EXPECT_EQ(dbt_freeze_lines("agate==1.7.1\ndbt-core==1.7.4\nmy-dbt-x==1\n"
                             "dbt-duckdb @ file:///w/dbt_duckdb.whl\ndbt-extractor==0.5.1\n"),
            (std::vector<std::string>{"dbt-core==1.7.4", "dbt-duckdb @ file:///w/dbt_duckdb.whl",
                                      "dbt-extractor==0.5.1"}));
  // Empty text gives no lines.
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
  // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder.
  char pattern[] = "/tmp/vellumark-fakepip-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path python = dir / "python";
  std::ofstream(python) << FAKE_PYTHON;
  // owner_all includes execute, so the installer can start the script.
  fs::permissions(python, fs::perms::owner_all);
  const char* chosen = getenv("VELLUMARK_PYTHON");
  const std::optional<std::string> saved_python =
      chosen ? std::optional<std::string>(chosen) : std::nullopt;
  setenv("VELLUMARK_PYTHON", python.c_str(), 1);

  const std::string old_list = "dbt-core 1.6.0\ndbt-duckdb 1.6.1\n";
  const std::string new_list = "dbt-core 1.7.3\ndbt-duckdb 1.7.2\n";
  // Only the dbt lines of the freeze are uninstalled and, after a bad install, reinstalled; agate
  // is left alone.
  const std::string frozen = "agate==1.7.1\ndbt-core==1.6.0\ndbt-duckdb==1.6.1\n";
  // A failed list counts as no match even with a matching line; a failed freeze still yields its
  // lines, and a failed uninstall does not stop the install; an install that exits 0 but leaves
  // 1.6 listed fails with the install's own texts and puts the frozen lines back; with nothing
  // listed or frozen, nothing is uninstalled or reinstalled.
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
    // For DuckDB at 1.7 the installer asks pip for dbt-duckdb~=1.7.0, as the logged calls show.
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
  // No fatal check follows the mkdtemp one, so the folder is removed whatever the cases found.
  fs::remove_all(dir);
}

} // namespace
