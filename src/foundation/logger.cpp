/*
 * Routes log records from Logger through a process-wide list of handlers. One handler writes to a
 * duplicate of standard output; the other queues masked records for a remote HTTP intake. Logger's
 * constructor resets that shared list and the level. log() copies the handlers under the lock and
 * calls them outside it, so a slow handler does not hold the lock. The remote handler passes
 * records to RemoteSender, whose detached thread batches and posts them, and flush_remote_logs
 * waits up to a deadline for that queue to drain.
 */
#include "foundation/logger.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "foundation/http.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/secrets.hpp"
#include "foundation/termination_handlers.hpp"

namespace vellumark::foundation {

namespace {

// The shared named logger: the program's one piece of global mutable state.
struct NamedLogger {
  std::mutex mutex;
  // Logger's constructor raises this to Info.
  LogLevel level = LogLevel::Debug;
  std::vector<std::shared_ptr<LogHandler>> handlers;
};

NamedLogger& named_logger() {
  static NamedLogger instance;
  return instance;
}

// Formats the time as ISO 8601 UTC with microseconds and a trailing Z, using gmtime_r, which is
// reentrant unlike gmtime.
std::string iso_time(std::chrono::system_clock::time_point time) {
  auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(micros % 1000000));
  return buffer;
}

const char* level_name(LogLevel level) {
  switch (level) {
  case LogLevel::Debug:
    return "debug";
  case LogLevel::Info:
    return "info";
  case LogLevel::Warning:
    return "warning";
  case LogLevel::Error:
    return "error";
  }
  // Fallback for values outside the enum.
  return "info";
}

// Useful only inside a catch handler; otherwise it returns nullopt. It rethrows to find the
// exception's dynamic type and demangles its name, falling back to the raw name. The result reads
// like "std::runtime_error: message".
std::optional<std::string> describe_current_exception() {
  std::exception_ptr current = std::current_exception();
  if (!current) {
    return std::nullopt;
  }
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return std::string(status == 0 && name ? name.get() : typeid(e).name()) + ": " + e.what();
  } catch (...) {
    return std::string("unknown exception");
  }
}

// Delivers queued records in batches from a thread of its own, so a slow or dead intake never
// holds up the command; at exit it gets a bounded time to finish, then is abandoned.
class RemoteSender {
public:
  struct Item {
    std::string url;
    std::string token;
    Json record;
  };

  static RemoteSender& instance() {
    static RemoteSender sender;
    return sender;
  }

  void enqueue(Item item) {
    std::lock_guard lock(state_->mutex);
    // Caps the queue at MAX_QUEUED (1000) records.
    if (state_->queue.size() >= MAX_QUEUED) {
      return; // the intake cannot keep up: drop rather than grow without bound
    }
    state_->queue.push_back(std::move(item));
    if (!state_->thread_started) {
      state_->thread_started = true;
      // The thread starts on the first record only. The lambda holds its own shared_ptr, so State
      // stays alive after the sender is destroyed.
      start_helper_thread([state = state_] { run(*state); }).detach();
    }
    state_->wake.notify_all();
  }

  bool flush(std::chrono::milliseconds deadline) {
    std::unique_lock lock(state_->mutex);
    // Returns false if the deadline passes while records are queued or a batch is still being
    // posted.
    return state_->idle.wait_for(lock, deadline,
                                 [&] { return state_->queue.empty() && !state_->sending; });
  }

  // Gives the thread up to one second to drain, then sets stopping. Once woken, the thread keeps
  // sending whatever remains and returns only when the queue is empty.
  ~RemoteSender() {
    flush(std::chrono::milliseconds(1000));
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
  }

private:
  static constexpr std::size_t MAX_QUEUED = 1000;
  static constexpr std::size_t MAX_BATCH = 100;

  // Shared with the detached thread, so it outlives the sender if the thread is abandoned.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Item> queue;
    bool sending = false;
    bool stopping = false;
    bool thread_started = false;
  };

  static void run(State& state) {
    std::unique_lock lock(state.mutex);
    while (true) {
      state.wake.wait(lock, [&] { return !state.queue.empty() || state.stopping; });
      if (state.queue.empty()) {
        return;
      }
      std::string url = state.queue.front().url;
      std::string token = state.queue.front().token;
      Json batch = Json::array();
      // Takes up to MAX_BATCH consecutive records sharing one url and token. A record with a
      // different url or token ends the batch, so each post goes to one endpoint with one
      // credential.
      while (!state.queue.empty() && batch.size() < MAX_BATCH && state.queue.front().url == url &&
             state.queue.front().token == token) {
        batch.push_back(std::move(state.queue.front().record));
        state.queue.pop_front();
      }
      // Without this flag, flush could report idle while a batch is in flight with the lock
      // released.
      state.sending = true;
      // Posting without the lock lets enqueue and flush proceed during the network call.
      lock.unlock();
      send(url, token, batch);
      lock.lock();
      state.sending = false;
      if (state.queue.empty()) {
        state.idle.notify_all();
      }
    }
  }

  static void send(const std::string& url, const std::string& token, const Json& batch) {
    HttpOptions options;
    options.headers = {{"Authorization", "Bearer " + token}};
    options.connect_timeout = std::chrono::milliseconds(800);
    options.timeout = std::chrono::milliseconds(3000);
    try {
      http_post_json(url, batch, options);
    } catch (const std::exception&) {
      // Remote logging is best effort; the records also went to standard output.
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

// Writes go to a close-on-exec duplicate numbered 3 or above, so later redirection of descriptor 1
// does not move this handler's output.
StdoutLogHandler::StdoutLogHandler() : fd_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)) {}

StdoutLogHandler::~StdoutLogHandler() = default;

void StdoutLogHandler::handle(const LogRecord& record) {
  std::string line = record.message;
  if (record.exception) {
    line += "\n" + *record.exception;
  }
  line += "\n";
  // Keep order with whatever the program printed through its own buffered streams.
  std::cout.flush();
  std::fflush(stdout);
  const char* p = line.data();
  std::size_t left = line.size();
  // Loops over partial writes and retries on EINTR; any other error drops the rest of the line.
  while (left > 0 && fd_) {
    ssize_t n = ::write(fd_.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

LogtailLogHandler::LogtailLogHandler(std::string source_token, std::string intake_url)
    : token_(std::move(source_token)), url_(std::move(intake_url)) {
  // An empty url falls back to the environment variable, then to the built-in default.
  if (url_.empty()) {
    const char* configured = std::getenv(LOGTAIL_URL_VARIABLE);
    url_ = configured != nullptr && *configured != '\0' ? configured : LOGTAIL_DEFAULT_URL;
  }
}

void LogtailLogHandler::handle(const LogRecord& record) {
  // Without a token the record is dropped, and nothing is queued or sent.
  if (token_.empty()) {
    return;
  }
  Json body = Json::object({{"dt", iso_time(record.time)},
                            {"level", level_name(record.level)},
                            {"message", record.message},
                            {"logger", LOGGER_NAME},
                            {"context", record.context}});
  if (record.exception) {
    body.set("exception", *record.exception);
  }
  // Messages carry dbt's output, which pull-request code controls.
  RemoteSender::instance().enqueue({url_, token_, mask_secrets(std::move(body))});
}

Logger::Logger(std::string org) : org_(std::move(org)) {
  NamedLogger& shared = named_logger();
  std::lock_guard lock(shared.mutex);
  // Resets the shared level and replaces all handlers, so constructing another Logger discards
  // handlers added since.
  shared.level = LogLevel::Info;
  shared.handlers.clear();
  const char* token = std::getenv(LOGTAIL_TOKEN_VARIABLE);
  shared.handlers.push_back(std::make_shared<LogtailLogHandler>(token != nullptr ? token : ""));
  shared.handlers.push_back(std::make_shared<StdoutLogHandler>());
}

void Logger::info(std::string_view message) {
  log(LogLevel::Info, message, std::nullopt);
}

void Logger::error(std::string_view message) {
  log(LogLevel::Error, message, std::nullopt);
}

void Logger::exception(std::string_view message) {
  log(LogLevel::Error, message, describe_current_exception());
}

void Logger::log(LogLevel level, std::string_view message, std::optional<std::string> failure) {
  // Every record carries the org id as context. The record is built before the level check, even
  // when it is then dropped.
  LogRecord record{level, std::string(message),
                   Json::object({{"org", Json::object({{"id", org_}})}}), std::move(failure),
                   std::chrono::system_clock::now()};
  std::vector<std::shared_ptr<LogHandler>> handlers;
  {
    NamedLogger& shared = named_logger();
    std::lock_guard lock(shared.mutex);
    // Levels compare by enum order, with Debug lowest.
    if (level < shared.level) {
      return;
    }
    handlers = shared.handlers;
  }
  for (const auto& handler : handlers) {
    handler->handle(record);
  }
}

std::vector<std::shared_ptr<LogHandler>> logger_handlers() {
  NamedLogger& shared = named_logger();
  std::lock_guard lock(shared.mutex);
  return shared.handlers;
}

// Returns false if the remote queue is still busy at the deadline.
bool flush_remote_logs(std::chrono::milliseconds deadline) {
  return RemoteSender::instance().flush(deadline);
}

} // namespace vellumark::foundation
