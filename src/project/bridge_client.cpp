#include "project/bridge_client.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/termination_hold.hpp"
#include "foundation/unique_fd.hpp"
#include "project/bridge_bytes.hpp"
#include "project/dbt_args.hpp"
#include "project/embedded_python.hpp"

namespace vellumark::project {

using foundation::Json;
using foundation::UniqueFd;

namespace {

constexpr std::string_view BRIDGE_FILE = "vellumark_bridge.py";

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    words.push_back(word);
  }
  return words;
}

} // namespace

BridgeClient::BridgeClient(std::string interpreter) : interpreter_(std::move(interpreter)) {}

BridgeClient::~BridgeClient() {
  try {
    stop();
  } catch (...) {
    // Nothing useful can be done about a bridge that fails while the program ends.
  }
}

std::optional<std::string> BridgeClient::interpreter_from_script(const std::string& script_path) {
  std::ifstream in(script_path, std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first) || first.rfind("#!", 0) != 0) {
    return std::nullopt;
  }
  std::vector<std::string> words = split_words(first.substr(2));
  if (words.empty()) {
    return std::nullopt;
  }
  // pip writes a /bin/sh launcher when the interpreter's path is too long for a `#!` line:
  //   #!/bin/sh
  //   '''exec' "/long/path/bin/python" "$0" "$@"
  if (words[0] == "/bin/sh" || words[0] == "/usr/bin/sh") {
    std::string second;
    if (std::getline(in, second) && second.rfind("'''exec' ", 0) == 0) {
      std::string rest = second.substr(9);
      if (!rest.empty() && rest[0] == '"') {
        auto end = rest.find('"', 1);
        if (end != std::string::npos) {
          return rest.substr(1, end - 1);
        }
      }
      auto words2 = split_words(rest);
      if (!words2.empty()) {
        return words2[0];
      }
    }
    return std::nullopt;
  }
  std::filesystem::path program(words[0]);
  if (program.filename() == "env") {
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (!words[i].empty() && words[i][0] != '-' && words[i].find('=') == std::string::npos) {
        return words[i];
      }
    }
    return std::nullopt;
  }
  return words[0];
}

std::string BridgeClient::find_interpreter() {
  if (const char* chosen = std::getenv("VELLUMARK_PYTHON"); chosen != nullptr && *chosen) {
    return chosen;
  }
  if (auto dbt = foundation::find_executable("dbt")) {
    if (auto python = interpreter_from_script(dbt->string())) {
      return *python;
    }
  }
  return "python3";
}

void BridgeClient::start() {
  // One socket pair each way: the first end stays here, the second goes to the bridge.
  auto connected_pair = [this](UniqueFd& ours, UniqueFd& theirs) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      throw BridgeError("Could not start the dbt bridge (Python interpreter " + interpreter_ +
                            "): " + std::strerror(errno),
                        "bridge");
    }
    ours.reset(pair[0]);
    theirs.reset(pair[1]);
  };
  UniqueFd parent_request, child_request, parent_answer, child_answer;
  connected_pair(parent_request, child_request);
  connected_pair(child_answer, parent_answer);

  // The bridge's standard streams go to a private, already unlinked file: dbt and Python may
  // print there, and its tail explains a bridge that died.
  char log_template[] = "/tmp/vellumark-bridge-XXXXXX";
  UniqueFd log_fd(::mkostemp(log_template, O_CLOEXEC));
  if (log_fd) {
    ::unlink(log_template);
  }

  foundation::ProcessOptions options;
  options.argv = {interpreter_, "-c", std::string(embedded_python_file(BRIDGE_FILE))};
  options.pass_fds = {child_request.get(), child_answer.get()}; // its fds 3 and 4
  const auto output =
      log_fd ? foundation::OutputMode::ToDescriptor : foundation::OutputMode::Discard;
  options.stdout_mode = output;
  options.stderr_mode = output;
  options.output_fd = log_fd.get();
  // In the program's process group, as dbt run by hand would be: a signal from the terminal
  // reaches it directly.
  options.own_process_group = false;
  try {
    child_.emplace(foundation::ChildProcess::start(options));
  } catch (const foundation::ProcessStartError& error) {
    // An interpreter that cannot be run at all holds no dbt either.
    const int rc = error.code().value();
    bool no_interpreter = rc == ENOENT || rc == EACCES || rc == ENOEXEC || rc == ENOTDIR;
    throw BridgeError("Could not start the dbt bridge with the Python interpreter " + interpreter_ +
                          ": " + std::strerror(rc),
                      no_interpreter ? "no_interpreter" : "bridge");
  }
  // The bridge holds its own copies: ours go now, so that it reads the end of input once the
  // request end here closes, and this side sees the end of answers once the bridge is gone.
  child_request.reset();
  child_answer.reset();
  ++generation_;
  request_fd_ = std::move(parent_request);
  answer_fd_ = std::move(parent_answer);
  log_fd_ = std::move(log_fd);
  read_buffer_.clear();
}

void BridgeClient::send_line(const std::string& line) {
  std::size_t sent = 0;
  while (sent < line.size()) {
    ssize_t n = ::send(request_fd_.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail_dead("stopped before it took the request");
    }
    sent += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> BridgeClient::read_line() {
  // While the bridge works (a dbt run may take long), the termination signals first stop the
  // bridge, which would otherwise run on alone, and then take their course.
  foundation::TerminationHold hold;
  while (true) {
    auto end = read_buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = read_buffer_.substr(0, end);
      read_buffer_.erase(0, end + 1);
      return line;
    }
    pollfd ready{answer_fd_.get(), POLLIN, 0};
    if (int n = ::poll(&ready, 1, 50); n == 0 || (n < 0 && errno == EINTR)) {
      if (int sig = hold.take(); sig != 0) {
        stop_on_signal(sig, hold.from_terminal());
        return std::nullopt;
      }
      continue;
    }
    char chunk[65536];
    ssize_t n = ::read(answer_fd_.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (n == 0) {
      return std::nullopt;
    }
    read_buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string BridgeClient::log_tail() const {
  if (!log_fd_) {
    return "";
  }
  struct stat info {};
  if (::fstat(log_fd_.get(), &info) != 0) {
    return "";
  }
  constexpr off_t TAIL = 4000;
  off_t start = info.st_size > TAIL ? info.st_size - TAIL : 0;
  std::string text(static_cast<std::size_t>(info.st_size - start), '\0');
  ssize_t n = ::pread(log_fd_.get(), text.data(), text.size(), start);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

void BridgeClient::stop_on_signal(int sig, bool from_terminal) {
  constexpr auto GRACE = std::chrono::seconds(10);
  // A signal from the terminal has reached the bridge, which shares the program's process
  // group, already: a second one would only cut dbt's own clean-up short.
  if (!from_terminal) {
    child_->send_signal(sig);
  }
  // dbt takes the signal as an interrupt, cancels its queries and answers; with no further
  // request to come the bridge then ends at once instead of at the end of the grace.
  request_fd_.reset();
  if (!child_->wait_for(GRACE)) {
    child_->kill();
  }
  child_.reset();
  request_fd_.reset();
  answer_fd_.reset();
  log_fd_.reset();
}

void BridgeClient::fail_dead(const std::string& what) {
  std::string tail = log_tail();
  std::string status;
  if (child_) {
    const int returncode = child_->wait().returncode;
    status = returncode >= 0 ? " (exit status " + std::to_string(returncode) + ")"
                             : " (signal " + std::to_string(-returncode) + ")";
    child_.reset();
  }
  request_fd_.reset();
  answer_fd_.reset();
  std::string message = "The dbt bridge (Python interpreter " + interpreter_ + ") " + what + status;
  if (!tail.empty()) {
    message += ": " + tail;
  }
  log_fd_.reset();
  throw BridgeError(message, "bridge");
}

Json BridgeClient::request(std::string_view op, Json arguments) {
  if (!child_) {
    start();
  }
  Json message = Json::object({{"id", next_id_}, {"op", op}});
  if (arguments.is_object()) {
    for (auto& [key, value] : arguments.as_object()) {
      message.set(key, std::move(value));
    }
  }
  std::int64_t id = next_id_++;
  send_line(foundation::to_compact_json(message) + "\n");
  auto line = read_line();
  if (!line) {
    fail_dead("stopped");
  }
  Json answer;
  try {
    answer = foundation::parse_json(*line);
    unescape_surrogate_bytes(answer);
  } catch (const std::exception& error) {
    throw BridgeError("The dbt bridge answered something unreadable: " + std::string(error.what()),
                      "bridge");
  }
  if (!answer.is_object() || answer.get("id") != Json(id)) {
    throw BridgeError("The dbt bridge answered out of turn", "bridge");
  }
  if (!answer.get("ok", false).as_bool()) {
    Json error = answer.get("error", "");
    Json kind = answer.get("kind", "error");
    throw BridgeError(error.is_string() ? error.str() : "dbt bridge error",
                      kind.is_string() ? kind.str() : "error");
  }
  return answer.get("result");
}

Json BridgeClient::hello() {
  return request("hello");
}

InProcessRunResult BridgeClient::run_dbt(const std::vector<std::string>& args,
                                         const std::string& cwd,
                                         std::optional<BridgeHandle> manifest, bool keep_result) {
  if (!child_) {
    try {
      start();
    } catch (const BridgeError& error) {
      if (error.kind() == "no_interpreter") {
        throw BridgeError("dbt 1.5 runner not installed", "runner_missing");
      }
      throw;
    }
  }
  Json list = Json::array();
  for (const auto& arg : args) {
    list.push_back(arg);
  }
  Json arguments = Json::object({{"args", std::move(list)}, {"cwd", cwd}});
  if (manifest && owns(*manifest)) {
    arguments.set("manifest", manifest->id);
  }
  arguments.set("keep_result", keep_result);
  Json result = request("dbt_run", std::move(arguments));
  InProcessRunResult answer;
  answer.out = result.get("stdout", "").str();
  answer.err = result.get("stderr", "").str();
  answer.success = result.get("success", false).as_bool();
  if (Json handle = result.get("result"); handle.is_int()) {
    answer.result = BridgeHandle{handle.as_int(), generation_};
  }
  if (Json type = result.get("result_type"); type.is_string()) {
    answer.result_type = type.str();
  }
  return answer;
}

BridgeConnection BridgeClient::connect(const DBTArgs& args) {
  Json result = request("connect", Json::object({{"args", args.to_namespace()}}));
  return BridgeConnection{BridgeHandle{result.at("connection").as_int(), generation_},
                          result.get("name", "").str(), result.get("type", "").str()};
}

QueryResult BridgeClient::query(const BridgeConnection& connection, const std::string& sql,
                                std::optional<int> limit) {
  if (!owns(connection.handle)) {
    throw BridgeError("The warehouse connection belonged to a dbt bridge that has stopped",
                      "handle");
  }
  Json arguments = Json::object({{"connection", connection.handle.id}, {"sql", sql}});
  if (limit) {
    arguments.set("limit", *limit);
  }
  Json result = request("query", std::move(arguments));
  QueryResult answer;
  Json columns = result.get("columns", Json::array());
  for (const auto& column : columns.as_array()) {
    answer.columns.push_back(column.str());
  }
  answer.rows = result.get("rows", Json::array());
  if (Json status = result.get("status"); status.is_string()) {
    answer.status = status.str();
  }
  return answer;
}

std::optional<std::string> BridgeClient::module_source(const std::string& module) {
  Json result = request("module_source", Json::object({{"module", module}}));
  Json path = result.get("path");
  if (path.is_string()) {
    return path.str();
  }
  return std::nullopt;
}

void BridgeClient::release(BridgeHandle handle) {
  if (owns(handle)) {
    request("release", Json::object({{"handle", handle.id}}));
  }
}

void BridgeClient::shutdown() {
  stop();
}

void BridgeClient::abandon() {
  request_fd_.reset();
  answer_fd_.reset();
  log_fd_.reset();
  if (child_) {
    child_->abandon();
    child_.reset();
  }
}

void BridgeClient::stop() {
  if (!child_) {
    return;
  }
  // Closing the request end ends the bridge's read loop; a bridge that does not end soon is
  // killed so that the program never hangs on its way out.
  request_fd_.reset();
  answer_fd_.reset();
  if (!child_->wait_for(std::chrono::seconds(10))) {
    child_->kill();
  }
  child_.reset();
  log_fd_.reset();
}

} // namespace vellumark::project
