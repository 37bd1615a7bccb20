/*
 * Prepares the before/after project pair. The constructor, in order, runs deps for `after`, mounts
 * before's manifest as after's deferral state, and copies prior run results into after's target
 * directory. create_for_ci derives before's root from the main artifacts directory.
 */
#include "ci/transition.hpp"

#include <filesystem>
#include <utility>

namespace vellumark::ci {

namespace fs = std::filesystem;
using project::DBTProject;

std::string artifacts_parent(std::string artifacts_dir_main) {
  // "artifacts/root/target/" names the same directory as "artifacts/root/target", so both give
  // the same project root.
  while (artifacts_dir_main.size() > 1 && artifacts_dir_main.back() == '/') {
    artifacts_dir_main.pop_back();
  }
  std::size_t slash = artifacts_dir_main.rfind('/');
  if (slash == std::string::npos) {
    return "";
  }
  if (slash == 0) {
    return "/";
  }
  return artifacts_dir_main.substr(0, slash);
}

DBTTransition::DBTTransition(DBTProject before_project, DBTProject after_project, bool defer_,
                             bool deps, const std::optional<std::string>& prior_run_results_dir)
    : before(std::move(before_project)), after(std::move(after_project)), defer(defer_) {
  if (deps) {
    after.run_dbt_command({"deps"});
  }
  if (defer) {
    // before's deps runs only when deps was asked for and its manifest file is absent.
    if (!fs::exists(before.manifest_path) && deps) {
      before.run_dbt_command({"deps"});
    }
    before.mount_manifest();
    // after defers to before's target directory.
    after.deferral_target_path = before.target_path;
  }
  // A directory given as empty text copies nothing.
  if (prior_run_results_dir && !prior_run_results_dir->empty()) {
    // A fresh checkout has no target directory yet; the copy must still land there.
    if (after.target_path) {
      fs::create_directories(*after.target_path);
    }
    after.dump_run_results_from_dir(*prior_run_results_dir);
  }
}

DBTTransition
DBTTransition::create_for_ci(const std::string& project_dir, const std::string& target_dir,
                             const std::string& artifacts_dir_main, foundation::DBTDialect dialect,
                             foundation::DBTVersion version, const CiOptions& options) {
  std::string before_root = artifacts_parent(artifacts_dir_main);
  // An empty root, from a bare artifacts name, becomes the current directory.
  DBTProject before_project(before_root.empty() ? "." : before_root, dialect, version,
                            artifacts_dir_main);
  DBTProject after_project(project_dir, dialect, version, target_dir);
  return DBTTransition(std::move(before_project), std::move(after_project), options.defer,
                       options.deps, options.artifacts_dir_last_run);
}

} // namespace vellumark::ci
