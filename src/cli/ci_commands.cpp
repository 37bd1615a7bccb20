// ci: one CI run inside a pull-request job: the main branch's artifacts as the baseline, the
// pull-request project built against them, and the outcome as check runs and one bot comment.
// Reports through the CI logger, not an envelope.
#include <filesystem>
#include <string>

#include "ci/github_bot.hpp"
#include "ci/github_event.hpp"
#include "ci/placeholder_steps.hpp"
#include "ci/slim_ci_check.hpp"
#include "ci/transition.hpp"
#include "cli/ci_settings.hpp"
#include "cli/handlers.hpp"
#include "cloud/artifacts.hpp"
#include "cloud/workflows.hpp"
#include "foundation/error.hpp"
#include "foundation/http.hpp"
#include "foundation/logger.hpp"
#include "project/install.hpp"

namespace vellumark::cli {
namespace {

// Where a downloaded baseline goes; its parent is the main-branch project's root.
constexpr const char* DOWNLOADED_ARTIFACTS_DIR = "artifacts/root/target";
constexpr const char* PR_TARGET_DIR = "vellumark-target";

void run_ci(const CiArgs& args, foundation::Logger& logger) {
  apply_vellumark_vars();
  std::string version_text = required_setting("DBT_VERSION", logger);
  std::string dialect_text = required_setting("DIALECT", logger);
  // Before anything runs the pull request's code with the workflow's secrets: anyone can
  // comment on a public repository.
  ci::GithubEvent event = ci::GithubEvent::from_env();
  if (!event.starts_build(setting("GITHUB_EVENT_NAME"))) {
    // An event about no pull request at all (a push) is a workflow set up wrongly, not a run
    // to skip: this fails with "Unable to determine pull request url".
    if (!event.is_review() && !event.is_comment() && !event.is_pull_request()) {
      event.pull_request_url();
    }
    logger.info("CI Checks Skipped: this event does not start a build");
    return;
  }

  // A baseline on disk is the main branch's target directory, to be refreshed by a dbt run.
  std::optional<std::string> artifacts_path = setting("ARTIFACTS_PATH");
  bool requires_hydration = artifacts_path.has_value();
  std::string artifacts_dir_main =
      artifacts_path ? *artifacts_path
                     : cloud::get_artifacts(args.token, args.org_id, DOWNLOADED_ARTIFACTS_DIR);

  logger.info("setting up dbt...");
  foundation::DBTDialect dialect = foundation::parse_dbt_dialect(dialect_text);
  foundation::DBTVersion version = foundation::parse_dbt_version(version_text);
  project::InstallOutcome install = project::setup_dbt(dialect, version);
  logger.info(install.error_text);
  logger.info(install.output_text);

  std::string project_dir = setting("DBT_ROOT_PATH").value_or(".");
  std::string target_dir = (std::filesystem::path(project_dir) / PR_TARGET_DIR).string();
  ci::DBTTransition transition = ci::DBTTransition::create_for_ci(
      project_dir, target_dir, artifacts_dir_main, dialect, version,
      {.deps = true,
       .defer = true,
       .artifacts_dir_last_run = setting("VELLUMARK_ARTIFACTS_DIR_LAST_RUN")});

  logger.info("Hydrating dev environment...");
  if (requires_hydration) {
    // Its outcome is not examined: a stale baseline still lets the checks run.
    transition.before.run_dbt_command({"run"});
  }

  ci::CIConfig config{{ci::step_type<ci::SlimCICheck>(), ci::step_type<ci::BreakingChangesCheck>(),
                       ci::step_type<ci::CostOptimizationCheck>()}};
  logger.info("Running CI Checks...");
  std::optional<std::string> github_api_url = setting("GITHUB_API_URL");
  if (!github_api_url) {
    throw foundation::VellumarkError("GITHUB_API_URL environment variable not set");
  }
  if (!foundation::is_secure_address(*github_api_url)) {
    throw foundation::VellumarkError(
        "GITHUB_API_URL must be an https address (plain http only on loopback): \"" +
        *github_api_url + "\"");
  }
  ci::GithubCIBot bot(args.github_token, std::move(config), std::move(event), github_api_url);
  try {
    bot.run_steps({.transition = &transition,
                   .retry = false,
                   .create_comment = [&bot](const std::string& contents) {
                     bot.create_or_update_comment(contents);
                   }});
  } catch (const std::exception& error) {
    logger.exception(std::string("CI Checks Failed ") + error.what());
    throw;
  }
  logger.info("CI Checks Done");
}

} // namespace

void ci(const CiArgs& args) {
  protect_ci_secrets(args);
  foundation::Logger logger(args.org_id);
  if (!cloud::create_ci_workflow_run(args.org_id, args.token)) {
    logger.exception("Failed to create CI workflow run");
  }
  try {
    run_ci(args, logger);
  } catch (const std::exception& error) {
    logger.exception(std::string("CI Failed: ") + error.what());
    throw;
  }
}

} // namespace vellumark::cli
