// The worker side of the task pool: the vellumark binary started again with WORKER_FLAG reads
// what it needs to open the project as JSON on standard input, then takes one task at a time on
// its task channel (descriptor TASK_CHANNEL_FD, a socket) and answers each on the same channel,
// one JSON line each way; the end of the channel's input ends it. It builds its own project
// model and dbt bridge once and keeps them for all its tasks: starting dbt costs more than most
// tasks.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"
#include "foundation/process.hpp"
#include "project/project.hpp"

namespace vellumark::warehouse {

inline constexpr const char* WORKER_FLAG = "--warehouse-worker";
inline constexpr int TASK_CHANNEL_FD = 3;

// Validate: the warehouse check alone; FullValidate: followed by the SQL analysis.
enum class TaskKind { Validate, FullValidate, Preview, Describe };

struct NodeTask {
  TaskKind kind = TaskKind::Validate;
  std::string node_id;
  std::optional<std::string> compiled_sql;
  std::optional<int> limit; // preview only
};

// A worker's standard input: what it needs to open the same project.
foundation::Json encode_project(const project::DBTProject& proj);

// The line (without its line break) that hands task number `index` to a worker.
std::string encode_task(std::size_t index, const NodeTask& task);

struct TaskAnswer {
  std::size_t task = 0;
  foundation::Json answer; // the task's result dictionary
};

// A worker's line: the answer it holds, or nothing for a line that is no answer. A line telling
// that a task raised throws that error: it ends the whole operation.
std::optional<TaskAnswer> parse_answer_line(std::string_view line);

// Writes `line` and a line break to the channel `fd`; false when the other end has gone.
bool send_line(int fd, std::string line);

// What a worker that ended without answering its task leaves as the node's message.
std::string worker_failure(const foundation::ProcessResult& result);

// The task's result dictionary. What fails for the node alone is in its record; an error
// raised (no profile, no dbt runner) is one of the whole operation and is passed on.
foundation::Json run_node_task(project::DBTProject& proj, const NodeTask& task);

// A result dictionary holding one error record, for a node whose task could not answer.
foundation::Json failed_task_dict(const project::DBTProject& proj, const NodeTask& task,
                                  const std::string& message);

// Entry of the worker mode; returns the exit status.
int run_worker();

} // namespace vellumark::warehouse
