// DBTTransition: the two project models of one CI run (the main branch seen through its dbt
// artifacts, and the pull-request checkout), prepared for a slim CI build.
#pragma once
#include <optional>
#include <string>

#include "foundation/dialect.hpp"
#include "project/project.hpp"

namespace vellumark::ci {

class DBTTransition {
public:
  // Runs deps in `after` when asked, loads `before`'s manifest as `after`'s deferral state when
  // deferring, and copies a previous run's run_results.json into `after`'s target directory.
  DBTTransition(project::DBTProject before_project, project::DBTProject after_project,
                bool defer = true, bool deps = false,
                const std::optional<std::string>& prior_run_results_dir = std::nullopt);

  struct CiOptions {
    bool deps = true;
    bool defer = true;
    std::optional<std::string> artifacts_dir_last_run;
  };
  // `before` is rooted at the parent of `artifacts_dir_main` (trailing separators ignored) with
  // that directory as its target; `after` is the project at `project_dir`.
  static DBTTransition create_for_ci(const std::string& project_dir, const std::string& target_dir,
                                     const std::string& artifacts_dir_main,
                                     foundation::DBTDialect dialect, foundation::DBTVersion version,
                                     const CiOptions& options);

  project::DBTProject before;
  project::DBTProject after;
  bool defer = true;
  // The success flag of the last slim CI build of `after`; a build that dbt reported as failed
  // makes the run unsuccessful whatever its run results say.
  std::optional<bool> build_success;
};

// The root of the main-branch project: everything before the last separator of the artifacts
// directory, once trailing separators are dropped ("" for a bare name).
std::string artifacts_parent(std::string artifacts_dir_main);

} // namespace vellumark::ci
