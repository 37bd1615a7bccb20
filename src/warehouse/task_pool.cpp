#include "warehouse/task_pool.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "warehouse/describe_catalog.hpp"
#include "warehouse/warehouse_record.hpp"
#include "warehouse/worker_pool.hpp"

namespace vellumark::warehouse {

using foundation::CommandOutcome;
using foundation::Json;

namespace {

CommandOutcome compile_failure(project::ToolResult compiled) {
  return {false, Json(std::move(compiled.out)), std::move(compiled.err)};
}

// One result per task, in task order: here for one task or a warehouse that one process opens
// at a time, else in the pool.
std::vector<Json> run_tasks(project::DBTProject& proj, const std::vector<NodeTask>& tasks) {
  if (tasks.size() <= 1 || warehouse_record(proj.dialect).single_process) {
    std::vector<Json> results;
    for (const auto& task : tasks)
      results.push_back(run_node_task(proj, task));
    return results;
  }
  // Each worker starts dbt once, so the n tasks cost min(n, max_threads) dbt starts, not n.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return run_in_pool(proj, tasks, {self, WORKER_FLAG}, project::DBTProject::max_threads);
}

Json result_list(std::vector<Json> results) {
  Json list = Json::array();
  for (auto& result : results)
    list.push_back(std::move(result));
  return list;
}

CommandOutcome run_frame(project::DBTProject& proj, const std::vector<std::string>& node_ids,
                         const std::optional<CompiledSqlList>& compiled_sql_list, bool recompile,
                         bool defer, TaskKind kind, std::optional<int> limit) {
  if (node_ids.empty())
    return {true, Json::array(), ""};
  if (recompile || defer) {
    project::ToolResult compiled =
        proj.dbt_compile(node_ids, {.update_manifest = true, .defer = defer});
    if (!compiled.success)
      return compile_failure(std::move(compiled));
  }
  // Every id keeps its task; an id past the end of the SQL list fetches its own SQL.
  std::vector<NodeTask> tasks;
  for (std::size_t i = 0; i < node_ids.size(); ++i) {
    std::optional<std::string> sql;
    if (compiled_sql_list && i < compiled_sql_list->size())
      sql = (*compiled_sql_list)[i];
    tasks.push_back({kind, node_ids[i], sql, limit});
  }
  return {true, result_list(run_tasks(proj, tasks)), ""};
}

} // namespace

CommandOutcome get_validation_parallel(project::DBTProject& proj,
                                       const std::vector<std::string>& node_ids,
                                       const ValidationRequest& request) {
  return run_frame(proj, node_ids, request.compiled_sql_list, request.recompile, request.defer,
                   request.only_check_database ? TaskKind::Validate : TaskKind::FullValidate,
                   std::nullopt);
}

CommandOutcome query_preview_parallel(project::DBTProject& proj,
                                      const std::vector<std::string>& node_ids,
                                      const PreviewRequest& request) {
  return run_frame(proj, node_ids, request.compiled_sql_list, request.recompile, request.defer,
                   TaskKind::Preview, request.limit);
}

CommandOutcome describe_parallel(project::DBTProject& proj,
                                 const std::vector<std::string>& node_ids, bool update,
                                 bool defer) {
  if (defer) {
    // dbt defers only the nodes it does not select: compiling one node outside the request
    // makes the manifest it writes point every requested node at the deferral state.
    proj.mount_manifest();
    std::optional<std::string> node_to_compile;
    for (const auto& [node_id, record] : proj.manifest->at("nodes").as_object()) {
      if (std::find(node_ids.begin(), node_ids.end(), node_id) == node_ids.end()) {
        node_to_compile = node_id;
        break;
      }
    }
    if (!node_to_compile)
      throw foundation::VellumarkError("All nodes selected, use dbt docs generate instead");
    project::ToolResult compiled = proj.dbt_compile(std::vector<std::string>{*node_to_compile},
                                                    {.update_manifest = true, .defer = true});
    if (!compiled.success)
      return compile_failure(std::move(compiled));
  }
  std::vector<NodeTask> tasks;
  for (const std::string& node_id : node_ids)
    tasks.push_back({TaskKind::Describe, node_id, std::nullopt, std::nullopt});
  std::vector<Json> results = run_tasks(proj, tasks);
  if (update)
    save_described_columns(proj, node_ids, results);
  return {true, result_list(std::move(results)), ""};
}

} // namespace vellumark::warehouse
