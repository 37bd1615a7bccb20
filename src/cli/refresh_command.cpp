// refresh: prepares the main branch's dbt artifacts and uploads them to the cloud service, from
// which later CI runs take their baseline. Reports through the CI logger, not an envelope.
#include <string>

#include "cli/ci_settings.hpp"
#include "cli/handlers.hpp"
#include "cloud/artifacts.hpp"
#include "cloud/workflows.hpp"
#include "foundation/error.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/logger.hpp"
#include "project/install.hpp"
#include "project/project.hpp"

namespace vellumark::cli {
namespace {

// Relative to the working directory, not to the project: the archive is made from here.
constexpr const char* REFRESH_TARGET_DIR = "vellumark-target";

// Logs a dbt step's outcome; a failed step ends the refresh with "<step> failed".
void check_step(foundation::Logger& logger, const std::string& step,
                const project::ToolResult& result, bool stderr_as_error) {
  if (result.success) {
    logger.info("✅ " + step + " successful");
    logger.info(result.out);
    return;
  }
  logger.error("❌ " + step + " failed");
  logger.info(result.out);
  if (stderr_as_error) {
    logger.error(result.err);
  } else {
    logger.info(result.err);
  }
  throw foundation::VellumarkError(step + " failed");
}

void refresh_artifacts(const CiArgs& args, foundation::Logger& logger) {
  apply_vellumark_vars();
  std::string version_text = required_setting("DBT_VERSION", logger);
  std::string dialect_text = required_setting("DIALECT", logger);

  foundation::DBTDialect dialect = foundation::parse_dbt_dialect(dialect_text);
  foundation::DBTVersion version = foundation::parse_dbt_version(version_text);
  project::DBTProject proj(setting("DBT_ROOT_PATH").value_or("."), dialect, version,
                           REFRESH_TARGET_DIR);

  logger.info("[dbt] setting up dbt...");
  project::InstallOutcome install = project::setup_dbt(dialect, version);
  logger.info(install.error_text);
  logger.info(install.output_text);

  logger.info("Running dbt deps...");
  check_step(logger, "dbt deps", proj.run_dbt_command({"deps"}), false);
  check_step(logger, "dbt parse", proj.dbt_parse(), true);

  std::string ref = setting("GITHUB_REF").value_or("unknown");
  foundation::Json answer = cloud::save_artifacts(args.org_id, ref, args.token, proj);
  logger.info(foundation::dumps(answer, {.indent = 2}));
}

} // namespace

void refresh(const CiArgs& args) {
  protect_ci_secrets(args);
  foundation::Logger logger(args.org_id);
  if (!cloud::create_refresh_artifacts_workflow_run(args.org_id, args.token)) {
    logger.error("Failed to create refresh artifacts workflow run");
  }
  try {
    refresh_artifacts(args, logger);
  } catch (const std::exception& error) {
    logger.exception(std::string("Refresh Failed: ") + error.what());
    throw;
  }
}

} // namespace vellumark::cli
