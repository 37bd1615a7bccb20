// How the program ends, as callers see it: status, standard output and standard error.
#include <gtest/gtest.h>

#include "cli_support.hpp"

namespace vellumark::e2e {
namespace {

// Each case runs the real binary once and checks its exit status, its standard output and a piece
// of its standard error together.
TEST(ExitStatus, FollowsHowTheRunEnded) {
  TempDir dir;
  const std::string p = dir.path().string();
  // These project options come after the command words, so a usage case has a full project
  // configuration and can fail only on what it is testing. Here "--version" takes the value "1.7"
  // as a project option.
  const std::vector<std::string> project = {
      "--project-dir", p, "--target-dir", p + "/target", "--dialect", "duckdb", "--version", "1.7"};
  // The lambda takes its words by value and appends the nine project words, so {"lineage"} becomes
  // {"lineage", "--project-dir", p, ..., "--version", "1.7"}.
  auto with_project = [&](std::vector<std::string> words) {
    words.insert(words.end(), project.begin(), project.end());
    return words;
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out;     // exact standard output, or a prefix when it ends with "..."
    std::string err_has; // a piece of standard error
  } cases[] = {
      {"version", {"--version"}, 0, "Vellumark CLI Version: 0.3.15\n", ""},
      {"version before an incomplete command",
       {"--version", "lineage", "--dialect", "x"},
       0,
       "Vellumark CLI Version: 0.3.15\n",
       ""},
      {"application help", {"--help"}, 0, "Usage: vellumark [OPTIONS] COMMAND [ARGS]...", ""},
      {"command help without its options",
       {"get", "--help"},
       0,
       "Usage: vellumark get [OPTIONS]...",
       ""},
      {"no arguments", {}, 2, "", "Missing command."},
      {"usage error", with_project({"lineage"}), 2, "", "Missing argument 'NODE_ID...'."},
      {"pr id that is not a number",
       with_project({"slim-ci", "--artifacts-dir-main", "m", "--pr-id", "1 OR 1=1"}), 2, "",
       "must contain digits only"},
      // Nothing to retry: a full build in its place would pass for the retry.
      {"slim-ci retry without the previous run",
       with_project(
           {"slim-ci", "--artifacts-dir-main", "/nonexistent/m/target", "--pr-id", "7", "--retry"}),
       2, "", "Error: --retry needs --artifacts-dir-last-run"},
      {"preview of a project that is not there",
       {"preview", "a", "--project-dir", p + "/missing", "--target-dir", p + "/target", "--dialect",
        "duckdb", "--version", "1.7"},
       1,
       "",
       "Project path do not exist"},
      {"slim-ci on main-branch artifacts that do not exist",
       with_project({"slim-ci", "--artifacts-dir-main", "/nonexistent/m/target", "--pr-id", "7"}),
       1, "", "Project path do not exist: /nonexistent/m"},
  };
  for (const auto& c : cases) {
    // Labels any failed expectation with the case name, because all cases share one loop.
    SCOPED_TRACE(c.name);
    RunResult r = run_vellumark(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A case whose out is longer than the three dots and ends in "..." is a prefix match. "Usage:
    // vellumark get [OPTIONS]..." only requires stdout to start with "Usage: vellumark get
    // [OPTIONS]". A bare "..." still compares exactly.
    if (c.out.size() > 3 && c.out.ends_with("...")) {
      // rfind with position 0 looks only at the start, so it returns 0 exactly when stdout begins
      // with the prefix and npos otherwise.
      EXPECT_EQ(r.out.rfind(c.out.substr(0, c.out.size() - 3), 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    // An empty err_has is found at position 0 of any string, so cases with "" accept whatever
    // standard error the run wrote.
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
}

} // namespace
} // namespace vellumark::e2e
