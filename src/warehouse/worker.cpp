#include "warehouse/worker.hpp"

#include <iostream>
#include <iterator>
#include <unistd.h>

#include "foundation/error.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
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

} // namespace

Json encode_task(const project::DBTProject& proj, const NodeTask& task) {
  return Json::object(
      {{"kind", kind_name(task.kind)},
       {"node_id", task.node_id},
       {"compiled_sql", optional_text(task.compiled_sql)},
       {"limit", task.limit ? Json(*task.limit) : Json()},
       {"project", Json::object({{"dbt_root_path", proj.dbt_root_path},
                                 {"dialect", std::string(foundation::to_string(proj.dialect))},
                                 {"version", std::string(foundation::to_string(proj.version))},
                                 {"target_path", optional_text(proj.target_path)},
                                 {"deferral_target_path",
                                  optional_text(proj.deferral_target_path)}})}});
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
  try {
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
  } catch (const std::exception& error) {
    return failed_task_dict(proj, task, error.what());
  }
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
    NodeTask task{.kind = kind_named(request.at("kind").as_string()),
                  .node_id = request.at("node_id").str(),
                  .compiled_sql = text_or_absent(request.at("compiled_sql")),
                  .limit = std::nullopt};
    if (const Json& limit = request.at("limit"); !limit.is_null())
      task.limit = static_cast<int>(limit.as_int());
    std::string answer = foundation::to_compact_json(run_node_task(proj, task)) + "\n";
    std::cout << answer << std::flush;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}

} // namespace vellumark::warehouse
