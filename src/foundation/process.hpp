// Child processes: an argument vector (never a shell), a working directory and environment of the
// child's own, captured output, and a process group per child so a timeout ends everything the
// child started.
#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace vellumark::foundation {

enum class OutputMode { Capture, Inherit, Discard };

struct ProcessOptions {
  std::vector<std::string> argv; // argv[0] is looked up on PATH unless it holds a '/'
  std::optional<std::filesystem::path> cwd;
  // Changes to the inherited environment: a value sets the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  // Written to the child's standard input, which is then closed; without it the child reads
  // an empty standard input (/dev/null).
  std::optional<std::string> stdin_text;
  OutputMode stdout_mode = OutputMode::Capture;
  OutputMode stderr_mode = OutputMode::Capture;
  // When it passes, the child's whole process group is killed (SIGKILL).
  std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessResult {
  int returncode = 0; // the exit status, or minus the signal number that ended the child
  bool timed_out = false;
  std::string stdout_text;
  std::string stderr_text;

  bool ok() const { return returncode == 0 && !timed_out; }
};

// The program could not be started (not found, not executable, bad working directory).
class ProcessStartError : public std::system_error {
public:
  ProcessStartError(int error, const std::string& what)
      : std::system_error(error, std::system_category(), what) {}
};

// A running child. Output is drained by a thread of its own, so a child writing much to both
// streams never blocks. The destructor kills the process group of a child still running and
// reaps it: no zombies.
class ChildProcess {
public:
  static ChildProcess start(const ProcessOptions& options);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  pid_t pid() const;
  // The exit status (see ProcessResult::returncode) when the child has ended, without waiting.
  std::optional<int> poll();
  // Waits at most `timeout`; the result once the child has ended and its output is collected.
  std::optional<ProcessResult> wait_for(std::chrono::milliseconds timeout);
  ProcessResult wait();
  // SIGTERM to the process group, SIGKILL after `grace`; then waits and returns the result.
  ProcessResult terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
  // SIGKILL to the process group; then waits and returns the result.
  ProcessResult kill();

  struct State;

private:
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Runs the child to its end (or its timeout).
ProcessResult run_process(const ProcessOptions& options);

// The first executable file called `name` on PATH (or `name` itself when it holds a '/').
std::optional<std::filesystem::path> find_executable(const std::string& name);
std::optional<std::filesystem::path> find_executable(const std::string& name,
                                                     const std::string& search_path);

} // namespace vellumark::foundation
