// Client of the dbt bridge: a small Python program, carried inside the binary, that runs in the
// Python environment which holds dbt and does there what only dbt's Python objects can do.
//
// Protocol: the bridge is started as `<python> -c <bridge text>` with the request end of a pipe
// pair as its fd 3 and the answer end as its fd 4 (its standard output and standard error go
// to a private log file, because dbt prints there). Each request is one JSON object on one
// line, {"id": N, "op": NAME, ...}; each answer one line, {"id": N, "ok": true, "result": ...}
// or {"id": N, "ok": false, "error": TEXT, "kind": KIND}. Objects that must stay in Python
// (dbt's parsed manifest, adapter connections) are named by integer handles. The operations
// are listed at the top of python/vellumark_bridge.py.
//
// The interpreter: $VELLUMARK_PYTHON when set, else the one named in the `#!` line of the `dbt`
// executable found on the search path, else `python3`.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/json_value.hpp"
#include "foundation/process.hpp"
#include "foundation/unique_fd.hpp"

namespace vellumark::project {

class DBTArgs;

// A failure reported by the bridge, or the bridge itself failing; the message names the
// interpreter when the bridge could not start or died.
class BridgeError : public foundation::VellumarkError {
public:
  BridgeError(const std::string& message, std::string kind)
      : foundation::VellumarkError(message), kind_(std::move(kind)) {}
  // "runner_missing", "handle", "bad_request", "error", "no_interpreter" when the interpreter
  // cannot be run, or "bridge" when the process failed.
  const std::string& kind() const { return kind_; }

private:
  std::string kind_;
};

// An object kept in one bridge process; a bridge started again after a failure holds none of
// the objects of the one before.
struct BridgeHandle {
  std::int64_t id = 0;
  std::uint64_t bridge = 0; // which start of the bridge made it
  friend bool operator==(const BridgeHandle&, const BridgeHandle&) = default;
};

// What dbt's in-process runner gave back: the captured texts, its success flag and its result
// object, which stays in the bridge (held only when the caller asked for it).
struct InProcessRunResult {
  std::string out;
  std::string err;
  bool success = false;
  std::optional<BridgeHandle> result;
  std::string result_type; // Python type name of dbt's result object, "" for none
};

// A warehouse connection opened by dbt's adapter layer inside the bridge.
struct BridgeConnection {
  BridgeHandle handle;
  std::string name; // the connection name given to the adapter
  std::string type; // the adapter type, e.g. "duckdb"
};

struct QueryResult {
  std::vector<std::string> columns;
  foundation::Json rows; // list of rows, each a list of plain JSON values
  std::optional<std::string> status;
};

class BridgeClient {
public:
  // The process starts on the first request.
  explicit BridgeClient(std::string interpreter = find_interpreter());
  ~BridgeClient();
  BridgeClient(const BridgeClient&) = delete;
  BridgeClient& operator=(const BridgeClient&) = delete;

  static std::string find_interpreter();
  // The interpreter named by a `#!` line of an executable script (pip's /bin/sh launcher for
  // long paths and `/usr/bin/env python` included); nullopt when it names none.
  static std::optional<std::string> interpreter_from_script(const std::string& script_path);

  const std::string& interpreter() const { return interpreter_; }
  bool running() const { return child_.has_value(); }
  // Whether the handle belongs to the bridge process running now.
  bool owns(const BridgeHandle& handle) const { return running() && handle.bridge == generation_; }

  // Sends one request and waits for its answer; throws BridgeError on a failure answer.
  foundation::Json request(std::string_view op, foundation::Json arguments = {});

  // {python, executable, dbt_version}
  foundation::Json hello();
  // One run of dbt's in-process runner with `cwd` as the working directory; `manifest` hands a
  // parsed manifest kept in the bridge to the runner (one from an earlier bridge process is
  // left out, so dbt parses afresh). Throws BridgeError with the message
  // "dbt 1.5 runner not installed" when the runner cannot be imported or the interpreter
  // cannot be run.
  InProcessRunResult run_dbt(const std::vector<std::string>& args, const std::string& cwd,
                             std::optional<BridgeHandle> manifest, bool keep_result);
  BridgeConnection connect(const DBTArgs& args);
  QueryResult query(const BridgeConnection& connection, const std::string& sql,
                    std::optional<int> limit = std::nullopt);
  // Imports the module and answers the path of its source file (nullopt when it has none).
  std::optional<std::string> module_source(const std::string& module);
  void release(BridgeHandle handle);

  // Asks the bridge to end and waits for it.
  void shutdown();
  // For a forked child: forget the parent's bridge without talking to it or waiting for it.
  void abandon();

private:
  void start();
  void send_line(const std::string& line);
  std::optional<std::string> read_line();
  [[noreturn]] void fail_dead(const std::string& what);
  // Ends the bridge for a held termination signal: hands it the signal, kills it after a grace.
  void stop_on_signal(int sig, bool from_terminal);
  std::string log_tail() const;
  void stop();

  std::string interpreter_;
  std::optional<foundation::ChildProcess> child_;
  foundation::UniqueFd request_fd_;
  foundation::UniqueFd answer_fd_;
  foundation::UniqueFd log_fd_;
  std::int64_t next_id_ = 1;
  std::uint64_t generation_ = 0;
  std::string read_buffer_;
};

} // namespace vellumark::project
