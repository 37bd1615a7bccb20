/*
 * Passes the common project options and the load choices, in the constructor's order, to a new
 * DBTProject.
 */
#include "cli/open_project.hpp"

namespace vellumark::cli {

project::DBTProject open_project(const ProjectArgs& args, const ProjectLoad& load) {
  return project::DBTProject(args.project_dir, args.dialect, args.version, args.target_dir,
                             load.deferral_target_dir, load.manifest, load.catalog);
}

} // namespace vellumark::cli
