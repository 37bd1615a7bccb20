// Child processes: an argument vector (never a shell), a working directory and environment of the
// child's own, captured output, and a process group per child so a timeout ends everything the
// child started. No child outlives this program: it gets a parent-death signal. The child starts
// with no signal blocked and no handler of this program; a SIGINT, SIGTERM, SIGHUP or SIGQUIT
// that the caller of this program set to be ignored stays ignored in the child. Descriptors of
// this program reach the child only when passed to it (pass_fds, output_fd): every other one is
// closed in the child, whether or not it is close-on-exec. The program's own secrets
// (foundation/secrets.hpp) never reach the child's environment, not even through `env`.
#pragma once
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace vellumark::foundation {

enum class OutputMode {
  Capture,
  Inherit,
  Discard,
  ToDescriptor, // ProcessOptions::output_fd, e.g. a log file this program reads later
};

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
  int output_fd = -1; // for OutputMode::ToDescriptor; this program keeps its own
  // Descriptors of this program that the child gets as its descriptors 3, 4, ... in this order,
  // for a protocol of their own beside the standard streams; this program keeps its own.
  std::vector<int> pass_fds;
  // Without a group of its own the child stays in this program's process group, so that a
  // signal from the terminal reaches it as it reaches the program; signals sent through
  // ChildProcess then reach the child alone.
  bool own_process_group = true;
  // Sent to the child when the thread that started it ends (so also when this program is
  // killed); 0 for none. Children are started from the main thread, which lives as long as the
  // program.
  int parent_death_signal = SIGKILL;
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
  // `sig` to the child's process group (to the child alone when it has none of its own) while
  // the child runs.
  void send_signal(int sig);
  // `sig`, SIGKILL after `grace`; then waits and returns the result.
  ProcessResult terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000),
                          int sig = SIGTERM);
  // SIGKILL; then waits and returns the result.
  ProcessResult kill();
  // In a forked copy of this program: lets go of the child without signalling or waiting for
  // it, which is the business of the program that started it. Only for a child whose standard
  // streams are not fed or captured (their reader runs in the starting program alone).
  void abandon() noexcept;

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
