#include "warehouse/worker.hpp"

#include <cstdint>
#include <iostream>
#include <iterator>
#include <unistd.h>

#include "foundation/error.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/strings.hpp"
#include "warehouse/describe.hpp"
#include "warehouse/preview.hpp"
#include "warehouse/validate.hpp"

namespace vellumark::warehouse {

using foundation::Json;

namespace {

constexpr std::pair<TaskKind, const char*> KIND_NAMES[] = {
    {TaskKind::Validate, "validate"},
    {TaskKind::FullValidate, "full_validate"},
    {TaskKind::Preview, "preview"},
    {TaskKind::Describe, "describe"}};

const char* kind_name(TaskKind kind) {
  for (const auto& [k, name] : KIND_NAMES)
    if (k == kind)
      return name;
  return "validate";
}

TaskKind kind_named(std::string_view text) {
  for (const auto& [kind, name] : KIND_NAMES)
    if (text == name)
      return kind;
  throw foundation::VellumarkError("unknown task kind: " + std::string(text));
}

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json();
}

std::optional<std::string> text_or_absent(const Json& value) {
  if (value.is_null())
    return std::nullopt;
  return value.str();
}

// What a worker that ended without an answer leaves as the node's message.
std::string worker_failure(const foundation::ProcessResult& result) {
  std::string text = foundation::strip_whitespace(result.stderr_text);
  std::string status = result.returncode < 0
                           ? "was ended by signal " + std::to_string(-result.returncode)
                           : "ended with status " + std::to_string(result.returncode);
  return "The worker process " + status + (text.empty() ? "" : ": " + text);
}

} // namespace

Json encode_tasks(const project::DBTProject& proj, const std::vector<NodeTask>& tasks) {
  Json list = Json::array();
  for (const NodeTask& task : tasks)
    list.push_back(Json::object({{"kind", kind_name(task.kind)},
                                 {"node_id", task.node_id},
                                 {"compiled_sql", optional_text(task.compiled_sql)},
                                 {"limit", task.limit ? Json(*task.limit) : Json()}}));
  return Json::object(
      {{"project", Json::object({{"dbt_root_path", proj.dbt_root_path},
                                 {"dialect", std::string(foundation::to_string(proj.dialect))},
                                 {"version", std::string(foundation::to_string(proj.version))},
                                 {"target_path", optional_text(proj.target_path)},
                                 {"deferral_target_path",
                                  optional_text(proj.deferral_target_path)}})},
       {"tasks", std::move(list)}});
}

std::vector<Json> read_worker_answers(const project::DBTProject& proj,
                                      const std::vector<NodeTask>& tasks,
                                      const foundation::ProcessResult& result) {
  std::vector<std::optional<Json>> answers(tasks.size());
  // Only whole lines count: the last one may have been cut off when the worker died.
  std::string_view out = result.stdout_text;
  for (std::size_t end; (end = out.find('\n')) != std::string_view::npos;
       out.remove_prefix(end + 1)) {
    Json line;
    try {
      line = foundation::parse_json(out.substr(0, end));
    } catch (const std::exception&) {
      continue; // not an answer: the task it was meant for keeps the failure record
    }
    // A task that raised ends the whole operation with its error.
    if (const Json* error = line.is_object() ? line.find("error") : nullptr;
        error != nullptr && error->is_string())
      throw foundation::VellumarkError(error->str());
    try {
      const Json& index = line.at("task");
      const Json& answer = line.at("answer");
      if (index.is_int() && index.as_int() >= 0 &&
          static_cast<std::size_t>(index.as_int()) < tasks.size() && answer.is_object())
        answers[static_cast<std::size_t>(index.as_int())] = answer;
    } catch (const std::exception&) {
      // Not an answer: the task it was meant for keeps the failure record.
    }
  }
  std::vector<Json> results;
  for (std::size_t i = 0; i < tasks.size(); ++i)
    results.push_back(answers[i] ? std::move(*answers[i])
                                 : failed_task_dict(proj, tasks[i], worker_failure(result)));
  return results;
}

Json failed_task_dict(const project::DBTProject& proj, const NodeTask& task,
                      const std::string& message) {
  foundation::VellumarkCliError error{
      task.node_id, foundation::VellumarkErrorType::MISCELLANEOUS_ERROR, message, proj.dialect};
  std::vector<foundation::VellumarkCliError> errors{std::move(error)};
  switch (task.kind) {
  case TaskKind::Validate:
  case TaskKind::FullValidate:
    return ValidationOutput{errors, std::nullopt, std::nullopt}.to_dict();
  case TaskKind::Describe:
    return DescribeOutput{errors, std::nullopt}.to_dict();
  case TaskKind::Preview:
    break;
  }
  return PreviewOutput{errors, std::nullopt}.to_dict();
}

Json run_node_task(project::DBTProject& proj, const NodeTask& task) {
  switch (task.kind) {
  case TaskKind::Validate:
    return get_validation_dialect(proj, task.node_id, task.compiled_sql).to_dict();
  case TaskKind::FullValidate:
    return get_validation(proj, task.node_id, task.compiled_sql).to_dict();
  case TaskKind::Describe:
    return describe(proj, task.node_id).to_dict();
  case TaskKind::Preview:
    break;
  }
  return query_preview(proj, task.node_id, task.compiled_sql, task.limit).to_dict();
}

int run_worker() {
  try {
    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    Json request = foundation::parse_json(input);
    const Json& where = request.at("project");
    project::DBTProject proj(where.at("dbt_root_path").str(),
                             foundation::parse_dbt_dialect(where.at("dialect").as_string()),
                             foundation::parse_dbt_version(where.at("version").as_string()),
                             text_or_absent(where.at("target_path")),
                             text_or_absent(where.at("deferral_target_path")));
    const auto& tasks = request.at("tasks").as_array();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      const Json& item = tasks[i];
      NodeTask task{.kind = kind_named(item.at("kind").as_string()),
                    .node_id = item.at("node_id").str(),
                    .compiled_sql = text_or_absent(item.at("compiled_sql")),
                    .limit = std::nullopt};
      if (const Json& limit = item.at("limit"); !limit.is_null())
        task.limit = static_cast<int>(limit.as_int());
      Json answer;
      try {
        answer = Json::object({{"task", static_cast<std::int64_t>(i)},
                               {"answer", run_node_task(proj, task)}});
      } catch (const std::exception& error) {
        // The caller ends the operation with it; the later tasks are not run.
        std::cout << foundation::to_compact_json(Json::object(
                         {{"task", static_cast<std::int64_t>(i)}, {"error", error.what()}})) +
                         "\n"
                  << std::flush;
        return 1;
      }
      // Flushed at once, so an answer given stays given if the worker dies later.
      std::cout << foundation::to_compact_json(answer) + "\n" << std::flush;
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}

} // namespace vellumark::warehouse
