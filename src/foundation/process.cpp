#include "foundation/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/secrets.hpp"
#include "foundation/termination_handlers.hpp"
#include "foundation/unique_fd.hpp"

extern char** environ;

namespace vellumark::foundation {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      throw ProcessStartError(errno, "cannot create a pipe");
    }
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

int decode_status(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return -WTERMSIG(status);
  }
  return -1;
}

std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::map<std::string, std::string> merged;
  std::vector<std::string> order;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) {
      continue;
    }
    std::string name(text.substr(0, eq));
    if (merged.emplace(name, std::string(text.substr(eq + 1))).second) {
      order.push_back(name);
    }
  }
  for (const auto& [name, value] : options.env) {
    if (!value) {
      merged.erase(name);
    } else if (merged.insert_or_assign(name, *value).second) {
      order.push_back(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& name : order) {
    auto found = merged.find(name);
    if (found != merged.end() && !is_secret_variable(found->first, found->second)) {
      result.push_back(name + "=" + found->second);
      merged.erase(found);
    }
  }
  return result;
}

std::string child_search_path(const ProcessOptions& options) {
  auto found = options.env.find("PATH");
  if (found != options.env.end()) {
    return found->second.value_or("");
  }
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

// The duplicates handed to the child as its descriptors 3, 4, ...: numbered above all of those,
// so that no copy into place overwrites a duplicate still to be copied, and never equal to
// their target (a copy onto itself would keep close-on-exec set).
class PassedDescriptors {
public:
  explicit PassedDescriptors(const std::vector<int>& fds) {
    const int lowest = FIRST + static_cast<int>(fds.size());
    for (int fd : fds) {
      int high = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
      if (high < 0) {
        throw ProcessStartError(errno, "cannot pass a descriptor to the child");
      }
      UniqueFd owner(high);
      duplicates_.push_back(high);
      owners_.push_back(std::move(owner));
    }
  }

  const int* descriptors() const { return duplicates_.data(); }
  std::size_t count() const { return duplicates_.size(); }

private:
  static constexpr int FIRST = 3;
  std::vector<UniqueFd> owners_;
  std::vector<int> duplicates_; // the same numbers, as the child reads them
};

// Signals whose ignoring by this program must not reach the child. SIGINT, SIGTERM, SIGHUP and
// SIGQUIT are not among them: this program never ignores those itself, so an ignore is the
// caller's (a background job, nohup) and holds for the child too.
constexpr int RESET_IF_IGNORED[] = {SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM};

// Everything the child needs, prepared before fork: between fork and exec it may only make
// async-signal-safe calls.
struct ChildSetup {
  const char* program = nullptr;
  char** argv = nullptr;
  char** envp = nullptr;
  const char* cwd = nullptr;
  bool own_group = true;
  int parent_death_signal = 0;
  pid_t parent = -1;
  int streams[3] = {-1, -1, -1}; // the source of each standard stream; -1 for /dev/null
  const int* passed = nullptr;
  int passed_count = 0;
};

[[noreturn]] void fail_child(int report_fd) {
  int error = errno;
  while (::write(report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

[[noreturn]] void start_child(const ChildSetup& setup, int report_fd) {
  const int first_free = 3 + setup.passed_count;
  // Out of the way of the descriptors 3, 4, ... that the child is given.
  if (report_fd < first_free) {
    const int moved = ::fcntl(report_fd, F_DUPFD_CLOEXEC, first_free);
    if (moved < 0) {
      fail_child(report_fd);
    }
    report_fd = moved;
  }
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) {
      continue;
    }
    // A handler of this program (exec would reset it too, but a signal may come first).
    bool reset = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
    if (current.sa_handler == SIG_IGN) {
      for (int own : RESET_IF_IGNORED) {
        reset = reset || own == sig;
      }
    }
    if (reset) {
      struct sigaction fresh {};
      fresh.sa_handler = SIG_DFL;
      ::sigaction(sig, &fresh, nullptr);
    }
  }
  if (setup.parent_death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, setup.parent_death_signal) != 0) {
      fail_child(report_fd);
    }
    // The parent may have died before the request above took effect.
    if (::getppid() != setup.parent) {
      ::_exit(127);
    }
  }
  if (setup.own_group && ::setpgid(0, 0) != 0) {
    fail_child(report_fd);
  }
  for (int fd = 0; fd < 3; ++fd) {
    int source = setup.streams[fd];
    if (source < 0) {
      source = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (source < 0) {
        fail_child(report_fd);
      }
    }
    if (source == fd) {
      ::fcntl(fd, F_SETFD, 0);
    } else if (::dup2(source, fd) < 0) {
      fail_child(report_fd);
    }
    if (source != fd && setup.streams[fd] < 0) {
      ::close(source); // the child's own /dev/null, opened after fork: no owner here
    }
  }
  if (setup.cwd != nullptr && ::chdir(setup.cwd) != 0) {
    fail_child(report_fd);
  }
  // After the standard streams, whose sources the passed descriptors may then overwrite.
  for (int i = 0; i < setup.passed_count; ++i) {
    if (::dup2(setup.passed[i], 3 + i) < 0) {
      fail_child(report_fd);
    }
  }
  // Every other descriptor ends at exec; the report pipe stays open until then.
  if (::syscall(SYS_close_range, first_free, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (int fd = first_free; fd < (most > 0 ? most : 1024); ++fd) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(setup.program, setup.argv, setup.envp);
  fail_child(report_fd);
}

} // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  bool own_group = true;
  bool abandoned = false;
  UniqueFd pidfd;
  std::optional<int> returncode;
  UniqueFd in_fd;
  UniqueFd out_fd;
  UniqueFd err_fd;
  Pipe wake; // written once the child is reaped: the reader drains what is left and stops
  std::string in_text;
  std::string out;
  std::string err;
  std::thread io;

  ~State() {
    if (abandoned) {
      if (io.joinable()) {
        io.detach();
      }
      pidfd.reset();
      return;
    }
    if (pid > 0 && !returncode) {
      signal(SIGKILL);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      returncode = decode_status(status);
    }
    stop_io();
    pidfd.reset();
  }

  void stop_io() {
    if (io.joinable()) {
      char byte = 1;
      while (::write(wake.write.get(), &byte, 1) < 0 && errno == EINTR) {
      }
      io.join();
    }
    in_fd.reset();
    out_fd.reset();
    err_fd.reset();
  }

  void signal(int sig) const { ::kill(own_group ? -pid : pid, sig); }

  static void drain(UniqueFd& fd, std::string& sink) {
    char buffer[65536];
    while (fd) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        sink.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n == 0 || errno != EAGAIN) {
        fd.reset();
      }
      return;
    }
  }

  void pump() {
    // A child that closes its standard input early must not kill us with SIGPIPE.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    std::size_t written = 0;
    for (int fd : {in_fd.get(), out_fd.get(), err_fd.get()}) {
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      }
    }
    while (in_fd || out_fd || err_fd) {
      pollfd fds[4] = {{in_fd.get(), POLLOUT, 0},
                       {out_fd.get(), POLLIN, 0},
                       {err_fd.get(), POLLIN, 0},
                       {wake.read.get(), POLLIN, 0}};
      if (::poll(fds, 4, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        break;
      }
      if (fds[0].revents != 0) {
        ssize_t n = ::write(in_fd.get(), in_text.data() + written, in_text.size() - written);
        if (n > 0) {
          written += static_cast<std::size_t>(n);
        }
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == in_text.size()) {
          if (n < 0 && errno == EPIPE) {
            timespec zero{};
            sigtimedwait(&pipe_set, nullptr, &zero);
          }
          in_fd.reset();
        }
      }
      if (fds[1].revents != 0) {
        drain(out_fd, out);
      }
      if (fds[2].revents != 0) {
        drain(err_fd, err);
      }
      if (fds[3].revents != 0) {
        // The child is gone; take what is buffered and stop even if a grandchild keeps the
        // pipes open.
        drain(out_fd, out);
        drain(err_fd, err);
        break;
      }
    }
  }

  bool reap(int flags) {
    if (returncode) {
      return true;
    }
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, flags);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      return false;
    }
    returncode = r > 0 ? decode_status(status) : 0; // ECHILD: reaped elsewhere
    return true;
  }

  ProcessResult collect() {
    stop_io();
    ProcessResult result;
    result.returncode = *returncode;
    result.stdout_text = std::move(out);
    result.stderr_text = std::move(err);
    return result;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

ChildProcess ChildProcess::start(const ProcessOptions& options) {
  if (options.argv.empty()) {
    throw ProcessStartError(EINVAL, "empty argument vector");
  }
  // A name with a slash is taken as it stands (relative to the child's directory); a bare
  // name is looked up on the PATH the child will see.
  std::optional<std::filesystem::path> program = options.argv[0];
  if (options.argv[0].find('/') == std::string::npos) {
    program = find_executable(options.argv[0], child_search_path(options));
  }
  if (!program) {
    throw ProcessStartError(ENOENT, "cannot start '" + options.argv[0] + "'");
  }
  if (options.cwd && !std::filesystem::is_directory(*options.cwd)) {
    throw ProcessStartError(ENOENT, "cannot start '" + options.argv[0] + "': no directory " +
                                        options.cwd->string());
  }

  std::vector<std::string> env = child_environment(options);
  std::vector<char*> envp;
  for (auto& entry : env) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> args = options.argv;
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  auto state = std::make_unique<State>();
  std::optional<Pipe> in, out, err;
  ChildSetup setup;
  setup.program = program->c_str();
  setup.argv = argv.data();
  setup.envp = envp.data();
  setup.cwd = options.cwd ? options.cwd->c_str() : nullptr;
  setup.own_group = options.own_process_group;
  setup.parent_death_signal = options.parent_death_signal;
  setup.parent = ::getpid();
  if (options.stdin_text) {
    in.emplace();
    setup.streams[0] = in->read.get();
  }
  auto route = [&](OutputMode mode, std::optional<Pipe>& pipe, int fd) {
    if (mode == OutputMode::Capture) {
      pipe.emplace();
      setup.streams[fd] = pipe->write.get();
    } else if (mode == OutputMode::ToDescriptor) {
      setup.streams[fd] = options.output_fd;
    } else if (mode == OutputMode::Inherit) {
      setup.streams[fd] = fd;
    }
  };
  route(options.stdout_mode, out, 1);
  route(options.stderr_mode, err, 2);
  PassedDescriptors passed(options.pass_fds);
  setup.passed = passed.descriptors();
  setup.passed_count = static_cast<int>(passed.count());
  Pipe report; // the child's errno when it could not start the program; closed by exec

  // Every signal stays blocked across fork, so that no handler of this program (one that puts
  // files back, say) ever runs in the child; the child resets them before it unblocks.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child never returns here to end the owner; it drops its copy of the parent's end.
    ::close(report.read.get());
    start_child(setup, report.write.get());
  }
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) {
    throw ProcessStartError(fork_error, "cannot start '" + options.argv[0] + "'");
  }
  state->pid = pid;
  state->own_group = options.own_process_group;
  report.write.reset(); // now, so that exec closing the child's copy ends the read below
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report.read.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    state->pid = -1;
    throw ProcessStartError(child_error, "cannot start '" + options.argv[0] + "'");
  }

  state->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, state->pid, 0)));
  if (in) {
    state->in_text = *options.stdin_text;
    state->in_fd = std::move(in->write);
  }
  if (out) {
    state->out_fd = std::move(out->read);
  }
  if (err) {
    state->err_fd = std::move(err->read);
  }
  in.reset();
  out.reset();
  err.reset();
  if (state->in_fd || state->out_fd || state->err_fd) {
    State* raw = state.get();
    state->io = start_helper_thread([raw] { raw->pump(); });
  }
  return ChildProcess(std::move(state));
}

pid_t ChildProcess::pid() const {
  return state_->pid;
}

std::optional<int> ChildProcess::poll() {
  if (state_->reap(WNOHANG)) {
    return state_->returncode;
  }
  return std::nullopt;
}

std::optional<ProcessResult> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!state_->reap(WNOHANG)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    if (state_->pidfd) {
      pollfd fd{state_->pidfd.get(), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  return state_->collect();
}

ProcessResult ChildProcess::wait() {
  state_->reap(0);
  return state_->collect();
}

void ChildProcess::send_signal(int sig) {
  if (!state_->reap(WNOHANG)) {
    state_->signal(sig);
  }
}

ProcessResult ChildProcess::terminate(std::chrono::milliseconds grace, int sig) {
  if (!state_->reap(WNOHANG)) {
    state_->signal(sig);
    if (auto result = wait_for(grace)) {
      return *result;
    }
    state_->signal(SIGKILL);
  }
  return wait();
}

ProcessResult ChildProcess::kill() {
  if (!state_->reap(WNOHANG)) {
    state_->signal(SIGKILL);
  }
  return wait();
}

void ChildProcess::abandon() noexcept {
  state_->abandoned = true;
}

ProcessResult run_process(const ProcessOptions& options) {
  ChildProcess child = ChildProcess::start(options);
  if (!options.timeout) {
    return child.wait();
  }
  if (auto result = child.wait_for(*options.timeout)) {
    return *result;
  }
  ProcessResult result = child.kill();
  result.timed_out = true;
  return result;
}

std::optional<std::filesystem::path> find_executable(const std::string& name,
                                                     const std::string& search_path) {
  auto runnable = [](const std::filesystem::path& candidate) {
    std::error_code ec;
    return std::filesystem::is_regular_file(candidate, ec) &&
           ::access(candidate.c_str(), X_OK) == 0;
  };
  if (name.empty()) {
    return std::nullopt;
  }
  if (name.find('/') != std::string::npos) {
    return runnable(name) ? std::optional<std::filesystem::path>(name) : std::nullopt;
  }
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) {
      end = search_path.size();
    }
    std::string dir = search_path.substr(start, end - start);
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (runnable(candidate)) {
      return std::filesystem::absolute(candidate);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_executable(const std::string& name) {
  const char* path = std::getenv("PATH");
  return find_executable(name, path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

} // namespace vellumark::foundation
