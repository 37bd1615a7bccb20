// The worker processes behind validate, preview and describe over several nodes. Each worker
// gets one task at a time and its next one as soon as it answers, so a slow node holds up only
// the worker that runs it, never tasks that another worker could have run meanwhile.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "project/project.hpp"
#include "warehouse/worker.hpp"

namespace vellumark::warehouse {

// Runs `tasks` in min(tasks, workers) processes started with `worker_argv` (the worker side of
// warehouse/worker.hpp) and returns one result per task, in task order. A worker that ends
// without answering its task leaves that task the failure record; the tasks not yet handed out
// go to the workers still running, or get the same record when none is left. A task that raised
// ends the operation with its error, and a termination signal with "Interrupted", after the
// workers were stopped.
std::vector<foundation::Json> run_in_pool(const project::DBTProject& proj,
                                          const std::vector<NodeTask>& tasks,
                                          const std::vector<std::string>& worker_argv,
                                          std::size_t workers);

} // namespace vellumark::warehouse
