/*
 * Both ends of the worker protocol. The caller writes encode_project to a worker's standard input
 * and each task as one encode_task line on TASK_CHANNEL_FD. run_worker rebuilds the project, then
 * answers each line with one line holding the task index and either its result dictionary or an
 * error, stopping after an error. On the caller's side, parse_answer_line reads these lines and
 * throws on an error line. worker_failure words the end of a worker that exited.
 */
#include "warehouse/worker.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sys/socket.h>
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

// This table is the wire form of TaskKind: kind_name and kind_named both read it, so a name
// changed here changes both ends at once.
constexpr std::pair<TaskKind, const char*> KIND_NAMES[] = {
    {TaskKind::Validate, "validate"},
    {TaskKind::FullValidate, "full_validate"},
    {TaskKind::Preview, "preview"},
    {TaskKind::Describe, "describe"}};

const char* kind_name(TaskKind kind) {
  for (const auto& [k, name] : KIND_NAMES)
    if (k == kind)
      return name;
  // A kind not in the table is sent as "validate".
  return "validate";
}

// An unknown name throws; inside run_worker this is caught per task, so the caller gets an error
// line.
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

// Lines read from a worker's task channel, blocking.
class ChannelReader {
public:
  explicit ChannelReader(int fd) : fd_(fd) {}
  // The next line without its line break; nothing once the other end has closed.
  std::optional<std::string> next() {
    // A single read may bring several lines or only part of one, so whatever follows the first
    // line break stays in buffer_ for the next call.
    while (true) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      // A read interrupted by a signal is retried rather than treated as a failure.
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        throw foundation::VellumarkError(std::string("cannot read the task channel: ") +
                                         std::strerror(errno));
      // At end of input, any bytes without a line break still in buffer_ are dropped.
      if (n == 0)
        return std::nullopt; // a cut-off last line is no task
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

private:
  int fd_;
  std::string buffer_;
};

// All four keys must be present; a null limit stays absent, and any other limit is narrowed to
// int.
NodeTask decode_task(const Json& item) {
  NodeTask task{.kind = kind_named(item.at("kind").as_string()),
                .node_id = item.at("node_id").str(),
                .compiled_sql = text_or_absent(item.at("compiled_sql")),
                .limit = std::nullopt};
  if (const Json& limit = item.at("limit"); !limit.is_null())
    task.limit = static_cast<int>(limit.as_int());
  return task;
}

} // namespace

Json encode_project(const project::DBTProject& proj) {
  return Json::object({{"dbt_root_path", proj.dbt_root_path},
                       {"dialect", std::string(foundation::to_string(proj.dialect))},
                       {"version", std::string(foundation::to_string(proj.version))},
                       {"target_path", optional_text(proj.target_path)},
                       {"deferral_target_path", optional_text(proj.deferral_target_path)}});
}

// encode_task(2, {Preview, "model.a", nullopt, 100}) gives one line with task 2, kind "preview",
// compiled_sql null and limit 100. There is no line break; send_line adds it.
std::string encode_task(std::size_t index, const NodeTask& task) {
  return foundation::to_compact_json(
      Json::object({{"task", static_cast<std::int64_t>(index)},
                    {"kind", kind_name(task.kind)},
                    {"node_id", task.node_id},
                    {"compiled_sql", optional_text(task.compiled_sql)},
                    {"limit", task.limit ? Json(*task.limit) : Json()}}));
}

// Lines that do not parse, are not objects, lack a non-negative integer task, or lack an object
// answer give nothing rather than throwing.
std::optional<TaskAnswer> parse_answer_line(std::string_view line) {
  Json parsed;
  try {
    parsed = foundation::parse_json(line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!parsed.is_object())
    return std::nullopt;
  // The error is checked before the index, so a string error ends the operation even when the
  // line's index is unusable.
  if (const Json* error = parsed.find("error"); error != nullptr && error->is_string())
    throw foundation::VellumarkError(error->str());
  const Json* index = parsed.find("task");
  Json* answer = parsed.find("answer");
  if (index == nullptr || !index->is_int() || index->as_int() < 0 || answer == nullptr ||
      !answer->is_object())
    return std::nullopt;
  return TaskAnswer{static_cast<std::size_t>(index->as_int()), std::move(*answer)};
}

std::string worker_failure(const foundation::ProcessResult& result) {
  std::string text = foundation::strip_whitespace(result.stderr_text);
  // A negative return code is a signal number: -9 reads "was ended by signal 9". Non-empty
  // standard error follows after ": ".
  std::string status = result.returncode < 0
                           ? "was ended by signal " + std::to_string(-result.returncode)
                           : "ended with status " + std::to_string(result.returncode);
  return "The worker process " + status + (text.empty() ? "" : ": " + text);
}

// MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE. A partial send resumes
// from the number of bytes already sent.
bool send_line(int fd, std::string line) {
  line += '\n';
  for (std::size_t sent = 0; sent < line.size();) {
    ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    // Zero bytes sent also counts as failure, so the loop cannot spin without progress.
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The failure takes the same dictionary shape as a real result of that kind, carrying one
// miscellaneous error, so the caller's result list stays uniform.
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

// Validate checks only the warehouse, while FullValidate adds the SQL analysis. Describe ignores
// compiled_sql and limit.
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
    // Standard input is read to its end, so the project arrives only once the caller closes it.
    // Tasks come separately on TASK_CHANNEL_FD.
    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    Json where = foundation::parse_json(input);
    project::DBTProject proj(where.at("dbt_root_path").str(),
                             foundation::parse_dbt_dialect(where.at("dialect").as_string()),
                             foundation::parse_dbt_version(where.at("version").as_string()),
                             text_or_absent(where.at("target_path")),
                             text_or_absent(where.at("deferral_target_path")));
    ChannelReader tasks(TASK_CHANNEL_FD);
    while (std::optional<std::string> line = tasks.next()) {
      Json item = foundation::parse_json(*line);
      // The index is read before the task runs so that an error line can carry it. A line that
      // fails to parse, or has no task, escapes to the outer catch, which writes only to standard
      // error.
      const std::int64_t index = item.at("task").as_int();
      std::string answer;
      try {
        // Any exception in a task sends its error line (whether or not that send succeeds) and
        // ends the worker, so later tasks on the channel are never run.
        answer = foundation::to_compact_json(
            Json::object({{"task", index}, {"answer", run_node_task(proj, decode_task(item))}}));
      } catch (const std::exception& error) {
        // The caller ends the operation with it.
        send_line(TASK_CHANNEL_FD, foundation::to_compact_json(
                                       Json::object({{"task", index}, {"error", error.what()}})));
        return 1;
      }
      if (!send_line(TASK_CHANNEL_FD, std::move(answer)))
        return 1; // nobody left to answer to
    }
    // The worker exits 0 only after the caller closes the task channel.
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}

} // namespace vellumark::warehouse
