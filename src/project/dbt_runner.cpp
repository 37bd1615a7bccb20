// Every dbt run: the argument list, the in-process runner in the bridge (dbt 1.5 and later) and
// the dbt executable (before 1.5).
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "foundation/dbt_errors.hpp"
#include "foundation/error.hpp"
#include "foundation/process.hpp"
#include "foundation/termination_hold.hpp"
#include "project/commands.hpp"
#include "project/dbt_installation.hpp"
#include "project/node_ids.hpp"
#include "project/project.hpp"

namespace vellumark::project {

namespace {

// dbt runs with the project root as its working directory; one that cannot be entered fails
// the run before anything starts.
void require_directory(const std::string& dir) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    throw std::filesystem::filesystem_error(
        "cannot enter the project directory", std::filesystem::path(dir),
        std::error_code(error ? error.value() : ENOENT, std::generic_category()));
  }
}

// dbt, in a process group of its own that no terminal signal reaches, is handed SIGINT or
// SIGTERM first (so that it can cancel its queries) and killed if it has not stopped within
// GRACE; then the signal takes its course here.
foundation::ProcessResult run_dbt_executable(const foundation::ProcessOptions& options) {
  constexpr std::chrono::seconds GRACE(10);
  foundation::TerminationHold hold;
  foundation::ChildProcess child = foundation::ChildProcess::start(options);
  while (true) {
    if (auto result = child.wait_for(std::chrono::milliseconds(50))) {
      return std::move(*result);
    }
    if (int sig = hold.take(); sig != 0) {
      return child.terminate(GRACE, sig);
    }
  }
}

// The bridge's run, with what was asked and what was found when dbt's runner is missing.
InProcessRunResult run_in_bridge(foundation::DBTVersion asked, BridgeClient& bridge,
                                 const std::vector<std::string>& args, const std::string& cwd,
                                 std::optional<BridgeHandle> manifest, bool keep_result) {
  try {
    return bridge.run_dbt(args, cwd, manifest, keep_result);
  } catch (const BridgeError& error) {
    if (error.kind() != "runner_missing")
      throw;
    throw BridgeError(missing_runner_message(asked, bridge), "runner_missing");
  }
}

} // namespace

std::vector<std::string>
DBTProject::generate_run_dbt_command(const std::vector<std::string>& command,
                                     const DbtCommandOptions& options) const {
  if (command.empty()) {
    throw foundation::VellumarkError("A dbt command needs a subcommand");
  }
  std::vector<std::string> args;
  if (!options.write_json) {
    args.emplace_back("--no-write-json");
  }
  args.emplace_back("--no-use-colors");
  if (!dbt1_5) {
    args.emplace_back("--no-anonymous-usage-stats");
  }
  if (!options.dbt_cache) {
    args.emplace_back(dbt1_5 ? "--no-populate-cache" : "--cache-selected-only");
  }
  args.insert(args.end(), command.begin(), command.end());
  if (options.cli_args) {
    args.insert(args.end(), options.cli_args->begin(), options.cli_args->end());
  }
  if (options.defer && is_defer_eligible(command.front())) {
    if (!deferral_target_path || deferral_target_path->empty()) {
      throw foundation::VellumarkError("No deferral target path specified");
    }
    args.insert(args.end(), {"--defer", "--state", *deferral_target_path});
  }
  if (!is_not_target_eligible(command.front()) && target_path && !target_path->empty() &&
      (dbt1_5 || takes_target_path_flag_before_1_5(command))) {
    args.insert(args.end(), {"--target-path", *target_path});
  }
  return args;
}

InProcessRunResult DBTProject::dbt_runner(const std::vector<std::string>& command,
                                          bool use_manifest_obj) {
  require_directory(dbt_root_path);
  std::optional<BridgeHandle> manifest_handle;
  if (use_manifest_obj && manifest_obj) {
    manifest_handle = manifest_obj;
  }
  return run_in_bridge(version, bridge(), command, dbt_root_path, manifest_handle, true);
}

ToolResult DBTProject::dbt_cli(const std::vector<std::string>& command) {
  require_directory(dbt_root_path);
  foundation::ProcessOptions options;
  options.argv.emplace_back("dbt");
  options.argv.insert(options.argv.end(), command.begin(), command.end());
  options.cwd = dbt_root_path;
  // Subcommands without a "--target-path" flag before 1.5 find the target directory here.
  if (target_path && !target_path->empty())
    options.env["DBT_TARGET_PATH"] = *target_path;
  foundation::ProcessResult result;
  try {
    result = run_dbt_executable(options);
  } catch (const foundation::ProcessStartError& error) {
    if (error.code().value() != ENOENT)
      throw;
    throw foundation::VellumarkError(missing_executable_message(version));
  }
  // dbt's exit status counts too: a failing `dbt test` prints no console marker.
  bool success = !foundation::DBTError::has_dbt_error(result.stdout_text) &&
                 result.stderr_text.empty() && result.returncode == 0 && !result.timed_out;
  // A dbt 1.5 or later on PATH rejects the flags of dbt before 1.5 with its own puzzling words.
  if (!success &&
      (result.stderr_text + result.stdout_text).find("No such option") != std::string::npos) {
    if (auto mismatch = executable_mismatch_message(version))
      throw foundation::VellumarkError(*mismatch);
  }
  return ToolResult{std::move(result.stdout_text), std::move(result.stderr_text), success};
}

ToolResult DBTProject::run_dbt_command(const std::vector<std::string>& command,
                                       const DbtCommandOptions& options) {
  std::vector<std::string> args = generate_run_dbt_command(command, options);
  ToolResult result;
  if (dbt1_5) {
    require_directory(dbt_root_path);
    std::optional<BridgeHandle> manifest_handle;
    if (options.use_manifest_obj && manifest_obj) {
      manifest_handle = manifest_obj;
    }
    // The result object is dropped here, so the bridge need not keep it.
    InProcessRunResult answer =
        run_in_bridge(version, bridge(), args, dbt_root_path, manifest_handle, false);
    result = ToolResult{std::move(answer.out), std::move(answer.err), answer.success};
  } else {
    result = dbt_cli(args);
  }
  if (!result.err.empty()) {
    result.success = false;
  }
  return result;
}

ToolResult DBTProject::dbt_parse() {
  if (dbt1_5) {
    std::vector<std::string> args = generate_run_dbt_command({"parse"}, {.write_json = true});
    InProcessRunResult run = dbt_runner(args, false);
    if (run.success) {
      if (manifest_obj && has_bridge() && !(run.result && *run.result == *manifest_obj)) {
        bridge().release(*manifest_obj);
      }
      manifest_obj = run.result;
    } else if (run.result && has_bridge()) {
      bridge().release(*run.result);
    }
    return ToolResult{std::move(run.out), std::move(run.err), run.success};
  }
  return run_dbt_command({"parse", "--write-manifest"}, {.write_json = true});
}

ToolResult DBTProject::dbt_docs_generate(bool compile) {
  std::vector<std::string> command = {"docs", "generate"};
  if (!compile) {
    command.emplace_back("--no-compile");
  }
  return run_dbt_command(command, {.write_json = true, .dbt_cache = true});
}

ToolResult DBTProject::dbt_compile(const std::optional<std::vector<std::string>>& node_ids,
                                   const CompileOptions& options) {
  std::vector<std::string> command = {"compile"};
  if (options.prevent_recursion) {
    command.emplace_back("-f");
  }
  if (node_ids && !node_ids->empty()) {
    command.emplace_back("-s");
    for (const auto& id :
         get_node_list(node_ids, options.predecessor_depth, options.successor_depth)) {
      command.push_back(selector_name(id));
    }
  }
  ToolResult result = run_dbt_command(
      command,
      {.write_json = options.write_json, .dbt_cache = options.dbt_cache, .defer = options.defer});
  if (options.update_manifest) {
    mount_manifest({.force_read = true});
  }
  return result;
}

} // namespace vellumark::project
