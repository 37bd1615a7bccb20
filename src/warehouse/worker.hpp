// The worker side of the task pool: the vellumark binary started again with WORKER_FLAG reads
// a list of tasks as JSON on standard input and answers each task's result dictionary on a line
// of its own on standard output, as soon as it has it. It builds its own project model and dbt
// bridge once and keeps them for all its tasks: starting dbt costs more than most tasks.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "foundation/process.hpp"
#include "project/project.hpp"

namespace vellumark::warehouse {

inline constexpr const char* WORKER_FLAG = "--warehouse-worker";

// Validate: the warehouse check alone; FullValidate: followed by the SQL analysis.
enum class TaskKind { Validate, FullValidate, Preview, Describe };

struct NodeTask {
  TaskKind kind = TaskKind::Validate;
  std::string node_id;
  std::optional<std::string> compiled_sql;
  std::optional<int> limit; // preview only
};

// A worker's standard input: its tasks with what it needs to open the same project.
foundation::Json encode_tasks(const project::DBTProject& proj,
                              const std::vector<NodeTask>& tasks);

// One result per task, in task order, from what a worker wrote before it ended. A task the
// worker did not answer (it died, was killed, wrote something unreadable) gets the failure
// record; the answers it gave before stay. A task that raised throws its error here.
std::vector<foundation::Json> read_worker_answers(const project::DBTProject& proj,
                                                  const std::vector<NodeTask>& tasks,
                                                  const foundation::ProcessResult& result);

// The task's result dictionary. What fails for the node alone is in its record; an error
// raised (no profile, no dbt runner) is one of the whole operation and is passed on.
foundation::Json run_node_task(project::DBTProject& proj, const NodeTask& task);

// A result dictionary holding one error record, for a node whose task could not answer.
foundation::Json failed_task_dict(const project::DBTProject& proj, const NodeTask& task,
                                  const std::string& message);

// Entry of the worker mode; returns the exit status.
int run_worker();

} // namespace vellumark::warehouse
