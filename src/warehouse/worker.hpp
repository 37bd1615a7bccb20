// The worker side of the task pool: the vellumark binary started again with WORKER_FLAG reads
// one task as JSON on standard input and answers its result dictionary as JSON on standard
// output. It builds its own project model and its own dbt bridge.
#pragma once
#include <optional>
#include <string>

#include "foundation/json_value.hpp"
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

// The task with what a worker needs to open the same project.
foundation::Json encode_task(const project::DBTProject& proj, const NodeTask& task);

// The task's result dictionary. Anything raised becomes the node's own error record, so one
// bad model never takes the other models' results with it.
foundation::Json run_node_task(project::DBTProject& proj, const NodeTask& task);

// A result dictionary holding one error record, for a node whose task could not answer.
foundation::Json failed_task_dict(const project::DBTProject& proj, const NodeTask& task,
                                  const std::string& message);

// Entry of the worker mode; returns the exit status.
int run_worker();

} // namespace vellumark::warehouse
