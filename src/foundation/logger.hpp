// The logger of the CI flows: each message goes to standard output as the bare text and to the
// Logtail intake tagged with the organisation id. All Logger instances share one named logger,
// so a new instance replaces the handlers of the earlier ones.
//
// Remote records need a source token, read from VELLUMARK_LOGTAIL_TOKEN when a Logger is built;
// without it nothing is sent. VELLUMARK_LOGTAIL_URL overrides the intake address; the HTTP client
// sends nothing to an address that is not secure. Remote records have the program's secrets
// masked. Records are sent in the background; at process exit the sender gets at most about a
// second to finish.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "foundation/unique_fd.hpp"

namespace vellumark::foundation {

inline constexpr const char* LOGGER_NAME = "vellumark.cli.lib.logger";
inline constexpr const char* LOGTAIL_TOKEN_VARIABLE = "VELLUMARK_LOGTAIL_TOKEN";
inline constexpr const char* LOGTAIL_URL_VARIABLE = "VELLUMARK_LOGTAIL_URL";
inline constexpr const char* LOGTAIL_DEFAULT_URL = "https://in.logtail.com";

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

struct LogRecord {
  LogLevel level = LogLevel::Info;
  std::string message;
  Json context;                         // the Log context in force when the record was made
  std::optional<std::string> exception; // "<type>: <message>" of the failure being handled
  std::chrono::system_clock::time_point time;
};

class LogHandler {
public:
  virtual ~LogHandler() = default;
  virtual void handle(const LogRecord& record) = 0;
};

// Writes "message\n" (and the failure on the next line) to the stream that was standard output
// when the handler was built, even if descriptor 1 is replaced later.
class StdoutLogHandler : public LogHandler {
public:
  StdoutLogHandler();
  ~StdoutLogHandler() override;
  void handle(const LogRecord& record) override;

private:
  UniqueFd fd_;
};

// Queues records for the background sender; an empty token sends nothing.
class LogtailLogHandler : public LogHandler {
public:
  explicit LogtailLogHandler(std::string source_token, std::string intake_url = "");
  void handle(const LogRecord& record) override;

private:
  std::string token_;
  std::string url_;
};

class Logger {
public:
  explicit Logger(std::string org);

  void info(std::string_view message);
  void error(std::string_view message);
  // Error level, with the failure being handled (std::current_exception) attached.
  void exception(std::string_view message);

  const std::string& org() const { return org_; }

private:
  void log(LogLevel level, std::string_view message, std::optional<std::string> failure);
  std::string org_;
};

// The handlers now attached to the shared named logger, in order (for inspection).
std::vector<std::shared_ptr<LogHandler>> logger_handlers();

// Waits at most `deadline` for queued remote records to be delivered (or given up); true when
// nothing is left. Runs by itself at process exit with a one-second deadline.
bool flush_remote_logs(std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));

} // namespace vellumark::foundation
