// slim-ci: the slim CI build of a pull-request project on its own, printed as one envelope.
#include "ci/slim_ci_run.hpp"
#include "ci/transition.hpp"
#include "cli/arg_parser.hpp"
#include "cli/envelope.hpp"
#include "cli/handlers.hpp"

namespace vellumark::cli {

void slim_ci(const SlimCiArgs& args) {
  // Without the previous run's results there is nothing to retry; a full build in its place
  // would pass for the retry asked for.
  if (args.retry && !args.artifacts_dir_last_run)
    usage_error(find_command("slim-ci"), "--retry needs --artifacts-dir-last-run");
  auto transition = ci::DBTTransition::create_for_ci(
      args.project.project_dir, args.project.target_dir, args.artifacts_dir_main,
      args.project.dialect, args.project.version,
      {.deps = false, .artifacts_dir_last_run = args.artifacts_dir_last_run});
  project::ToolResult result = ci::run_slim_ci(transition, args.pr_id, args.retry);
  print_envelope(make_envelope(result.success, result.out, result.err));
}

} // namespace vellumark::cli
