#include "warehouse/task_pool.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>

#include "foundation/json_writer.hpp"
#include "foundation/process.hpp"
#include "foundation/termination_hold.hpp"
#include "warehouse/describe_catalog.hpp"
#include "warehouse/worker.hpp"

namespace vellumark::warehouse {

using foundation::Json;

namespace {

Json envelope(bool success, Json payload, const std::string& err) {
  return Json::object({{"success", success}, {"stdout", std::move(payload)}, {"stderr", err}});
}

// Each worker starts dbt once and takes every workers-th task, so the n tasks cost
// min(n, max_threads) dbt starts instead of n.
std::vector<Json> run_in_pool(project::DBTProject& proj, const std::vector<NodeTask>& tasks) {
  const std::size_t workers =
      std::min<std::size_t>(tasks.size(), project::DBTProject::max_threads);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Worker {
    std::vector<std::size_t> indexes;
    std::vector<NodeTask> tasks;
    std::optional<foundation::ChildProcess> child;
  };
  std::vector<Worker> pool(workers);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    pool[i % workers].indexes.push_back(i);
    pool[i % workers].tasks.push_back(tasks[i]);
  }
  // A signal is handed on to the workers, which hand it to dbt (which cancels its queries) and
  // remove their macro files, before it ends us.
  foundation::TerminationHold hold;
  for (Worker& worker : pool) {
    foundation::ProcessOptions options;
    options.argv = {self, WORKER_FLAG};
    options.stdin_text = foundation::to_compact_json(encode_tasks(proj, worker.tasks));
    // In our process group, as dbt's bridge is: a signal from the terminal reaches the workers
    // and their dbt once, directly, and one sent to us is handed on to each worker alone.
    options.own_process_group = false;
    worker.child.emplace(foundation::ChildProcess::start(options));
  }
  std::vector<Json> results(tasks.size());
  for (std::size_t running = pool.size(); running > 0;) {
    for (Worker& worker : pool) {
      if (!worker.child)
        continue;
      if (auto result = worker.child->wait_for(std::chrono::milliseconds(0))) {
        std::vector<Json> answers;
        try {
          answers = read_worker_answers(proj, worker.tasks, *result);
        } catch (const std::exception&) {
          // A task raised: the operation ends, and the other workers with it.
          for (Worker& other : pool)
            if (other.child && &other != &worker)
              other.child->terminate(std::chrono::seconds(15), SIGTERM);
          throw;
        }
        for (std::size_t k = 0; k < answers.size(); ++k)
          results[worker.indexes[k]] = std::move(answers[k]);
        worker.child.reset();
        --running;
      }
    }
    if (int sig = hold.take(); sig != 0) {
      // Once only: a second interrupt would cut dbt's cancelling of its queries short. A worker
      // waits up to 10 s for its dbt, so the grace is longer.
      constexpr auto GRACE = std::chrono::seconds(15);
      if (!hold.from_terminal())
        for (Worker& worker : pool)
          if (worker.child)
            worker.child->send_signal(sig);
      const auto until = std::chrono::steady_clock::now() + GRACE;
      for (Worker& worker : pool) {
        if (!worker.child)
          continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (!worker.child->wait_for(std::max(left, std::chrono::milliseconds(0))))
          worker.child->kill();
      }
      throw foundation::VellumarkError("Interrupted");
    }
    if (running > 0)
      hold.wait(std::chrono::milliseconds(20), [] { return false; });
  }
  return results;
}

// One result per task, in task order: here for one task or a DuckDB project, else in the pool.
std::vector<Json> run_tasks(project::DBTProject& proj, const std::vector<NodeTask>& tasks) {
  if (tasks.size() <= 1 || proj.dialect == foundation::DBTDialect::DUCKDB) {
    std::vector<Json> results;
    for (const auto& task : tasks)
      results.push_back(run_node_task(proj, task));
    return results;
  }
  return run_in_pool(proj, tasks);
}

Json result_list(std::vector<Json> results) {
  Json list = Json::array();
  for (auto& result : results)
    list.push_back(std::move(result));
  return list;
}

Json run_frame(project::DBTProject& proj, const std::vector<std::string>& node_ids,
               const std::optional<CompiledSqlList>& compiled_sql_list, bool recompile,
               bool defer, TaskKind kind, std::optional<int> limit) {
  if (node_ids.empty())
    return envelope(true, Json::array(), "");
  if (recompile || defer) {
    project::ToolResult compiled =
        proj.dbt_compile(node_ids, {.update_manifest = true, .defer = defer});
    if (!compiled.success)
      return envelope(false, Json(compiled.out), compiled.err);
  }
  // Every id keeps its task; an id past the end of the SQL list fetches its own SQL.
  std::vector<NodeTask> tasks;
  for (std::size_t i = 0; i < node_ids.size(); ++i) {
    std::optional<std::string> sql;
    if (compiled_sql_list && i < compiled_sql_list->size())
      sql = (*compiled_sql_list)[i];
    tasks.push_back({kind, node_ids[i], sql, limit});
  }
  return envelope(true, result_list(run_tasks(proj, tasks)), "");
}

} // namespace

Json get_validation_parallel(project::DBTProject& proj, const std::vector<std::string>& node_ids,
                             const ValidationRequest& request) {
  return run_frame(proj, node_ids, request.compiled_sql_list, request.recompile, request.defer,
                   request.only_check_database ? TaskKind::Validate : TaskKind::FullValidate,
                   std::nullopt);
}

Json query_preview_parallel(project::DBTProject& proj, const std::vector<std::string>& node_ids,
                            const PreviewRequest& request) {
  return run_frame(proj, node_ids, request.compiled_sql_list, request.recompile, request.defer,
                   TaskKind::Preview, request.limit);
}

Json describe_parallel(project::DBTProject& proj, const std::vector<std::string>& node_ids,
                       bool update, bool defer) {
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
      return envelope(false, Json(compiled.out), compiled.err);
  }
  std::vector<NodeTask> tasks;
  for (const std::string& node_id : node_ids)
    tasks.push_back({TaskKind::Describe, node_id, std::nullopt, std::nullopt});
  std::vector<Json> results = run_tasks(proj, tasks);
  if (update)
    save_described_columns(proj, node_ids, results);
  return envelope(true, result_list(std::move(results)), "");
}

} // namespace vellumark::warehouse
