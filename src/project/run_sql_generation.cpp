// dbt's run SQL of selected nodes: one dbt `run` per node in a child process, watched until the
// node's run SQL file is complete.
//
// Each child runs in a process group of its own and is ended and reaped, group and all, before
// the next node's child starts, so two dbt runs never share the target directory (nor, on
// DuckDB, the database file). From dbt 1.5 on the child is the bridge's interpreter running
// dbt's in-process runner; the parsed manifest cannot cross a process boundary, so each child
// reuses the parse of this call through dbt's partial parsing in the same target directory.
// Before 1.5 the child is the dbt executable itself.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "foundation/json_value.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/process.hpp"
#include "foundation/termination_hold.hpp"
#include "project/project.hpp"

namespace vellumark::project {

namespace {

namespace fs = std::filesystem;

// dbt's in-process runner as a program of its own; the arguments follow "-c". SIGTERM and SIGHUP
// are interrupts to it, on which dbt cancels its queries.
constexpr const char* IN_PROCESS_RUN =
    "import signal, sys\n"
    "for sig in (signal.SIGTERM, signal.SIGHUP):\n"
    "    if signal.getsignal(sig) == signal.SIG_DFL:\n"
    "        signal.signal(sig, signal.default_int_handler)\n"
    "if sys.path and sys.path[0] in ('', '.'):\n"
    "    del sys.path[0]\n"
    "from dbt.cli.main import dbtRunner\n"
    "result = dbtRunner().invoke(sys.argv[1:], send_anonymous_usage_stats=False)\n"
    "sys.exit(0 if result.success else 1)\n";

std::string node_name(const std::string& node_id) {
  const auto dot = node_id.rfind('.');
  return dot == std::string::npos ? node_id : node_id.substr(dot + 1);
}

std::optional<std::uintmax_t> file_size(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error)
    return std::nullopt;
  return size;
}

bool is_running(foundation::ChildProcess& child) {
  return !child.poll().has_value();
}

} // namespace

ToolResult
DBTProject::generate_run_sql_files(const std::optional<std::vector<std::string>>& node_ids,
                                   const RunSqlOptions& options) {
  mount_manifest({.force_run = true});

  std::vector<std::string> base_command = {"run"};
  if (options.prevent_recursion)
    base_command.emplace_back("-f");

  std::vector<std::string> ids;
  if (node_ids && !node_ids->empty()) {
    ids = get_node_list(node_ids, options.predecessor_depth, options.successor_depth);
  } else if (manifest && manifest->is_object()) {
    if (const foundation::Json* nodes = manifest->find("nodes"); nodes && nodes->is_object()) {
      for (const auto& [id, node] : nodes->as_object())
        ids.push_back(id);
    }
  }

  const double time_limit = options.time_limit;
  const double time_increment = options.time_increment;
  const auto limit = std::chrono::duration<double>(time_limit);
  const auto pause = std::chrono::duration<double>(time_increment);
  // Termination signals wait while a node's child runs: the child, which no terminal signal
  // reaches in its own process group, is ended first, and the signal then takes its course.
  foundation::TerminationHold hold;
  foundation::JsonObject outcomes;
  bool success = true;
  for (const auto& id : ids) {
    const std::optional<std::string> path = get_compiled_sql_path(id, {.get_run_sql = true});
    if (!path) {
      // No record for the id: nothing dbt could run for it.
      outcomes.set(id, foundation::Json(false));
      success = false;
      continue;
    }
    if (fs::exists(*path))
      fs::remove(*path);

    std::vector<std::string> command = base_command;
    command.insert(command.end(), {"-s", node_name(id)});
    const std::vector<std::string> args = generate_run_dbt_command(
        command, {.write_json = options.write_json, .dbt_cache = options.dbt_cache});
    foundation::ProcessOptions child_options;
    if (dbt1_5) {
      child_options.argv = {bridge().interpreter(), "-c", IN_PROCESS_RUN};
    } else {
      child_options.argv = {"dbt"};
    }
    child_options.argv.insert(child_options.argv.end(), args.begin(), args.end());
    child_options.cwd = dbt_root_path;
    // The child's own output is dropped with it: only the file on disk counts.
    child_options.stdout_mode = foundation::OutputMode::Discard;
    child_options.stderr_mode = foundation::OutputMode::Discard;
    foundation::ChildProcess child = foundation::ChildProcess::start(child_options);

    bool interrupted = hold.wait(limit, [&] { return !is_running(child); });

    bool found = false;
    double time_count = 0;
    std::uintmax_t last_size = 0;
    bool seen_before = false;
    while (!interrupted) {
      if (const auto size = file_size(*path)) {
        // dbt may still be writing: the file counts once its writer has ended or it has kept
        // its size over one pause.
        if (!is_running(child) || (seen_before && last_size == *size)) {
          found = true;
          break;
        }
        // A file first seen at the last check still gets its one pause to show it is whole.
        if (seen_before && time_count > time_limit)
          break;
        last_size = *size;
        seen_before = true;
      } else {
        seen_before = false;
        if (time_count > time_limit)
          break;
        if (!is_running(child)) {
          // It may have written the file just before it ended.
          found = file_size(*path).has_value();
          break;
        }
      }
      time_count += time_increment;
      interrupted = hold.wait(pause, [] { return false; });
    }
    // Ends the whole group (dbt and whatever it started) and reaps it before the next node.
    if (is_running(child))
      child.terminate();
    if (!found) {
      // Whatever an ended or given-up run left there is no run SQL of this node: never a
      // half-written file.
      std::error_code ignored;
      fs::remove(*path, ignored);
    }
    if (interrupted) // the held signal takes its course once `hold` ends
      return ToolResult{"", "Interrupted by signal", false};
    outcomes.set(id, foundation::Json(found));
    success = success && found;
  }

  if (options.update_manifest)
    mount_manifest({.force_read = true});
  return ToolResult{foundation::dumps(foundation::Json(std::move(outcomes))), "", success};
}

} // namespace vellumark::project
