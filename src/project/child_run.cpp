#include "project/child_run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <system_error>

#include "foundation/error.hpp"
#include "foundation/termination_handlers.hpp"

namespace vellumark::project {

namespace {

std::error_code errno_code() {
  return {errno, std::generic_category()};
}

void drain(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ::close(fd);
    fd = -1;
  }
}

[[noreturn]] void child_main(const std::function<void()>& body, int out_fd, int err_fd,
                             const sigset_t& mask, SourcePatchScope& scope) {
  ::setpgid(0, 0);
  scope.drop_inherited_locks();
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  ::close(out_fd);
  ::close(err_fd);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  int status = 0;
  try {
    body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  } catch (...) {
    std::fprintf(stderr, "unknown error\n");
    status = 1;
  }
  std::fflush(nullptr);
  // No destructors of the parent's objects may run here: they belong to the parent.
  ::_exit(status);
}

// Only this thread can start another, so the answer holds until it does.
bool only_thread() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr)
    return false;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.')
      ++count;
  }
  ::closedir(tasks);
  return count == 1;
}

} // namespace

foundation::ProcessResult run_in_child(const std::function<void()>& body, SourcePatchScope& scope) {
  if (!only_thread()) {
    throw foundation::VellumarkError(
        "A patched project method cannot run while this process runs other threads");
  }
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::system_error(errno_code(), "pipe");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw std::system_error(errno_code(), "pipe");
  }
  std::fflush(nullptr);
  sigset_t unblocked;
  pthread_sigmask(SIG_SETMASK, nullptr, &unblocked);
  sigset_t child_mask = unblocked;
  for (int sig : foundation::TERMINATION_SIGNALS)
    sigdelset(&child_mask, sig);

  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      ::close(fd);
    throw std::system_error(errno_code(), "fork");
  }
  if (pid == 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    child_main(body, out_pipe[1], err_pipe[1], child_mask, scope);
  }
  ::setpgid(pid, pid); // also from this side, so the group exists before any signal is sent
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  foundation::ProcessResult result;
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.stdout_text, &result.stderr_text};
  int forwarded = 0;
  auto forwarded_at = std::chrono::steady_clock::time_point::max();
  int status = 0;
  bool ended = false;
  auto drain_deadline = std::chrono::steady_clock::time_point::max();
  for (;;) {
    struct pollfd polled[2];
    int which[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) {
        polled[count] = {fds[i], POLLIN, 0};
        which[count++] = i;
      }
    }
    if (count > 0) {
      const int ready = ::poll(polled, count, 100);
      for (nfds_t k = 0; ready > 0 && k < count; ++k) {
        if (polled[k].revents != 0)
          drain(fds[which[k]], *sinks[which[k]]);
      }
    } else if (!ended) {
      ::usleep(50'000);
    }
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      // Whatever the child started may hold the pipes a little longer.
      drain_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    }
    if (ended) {
      if (fds[0] < 0 && fds[1] < 0)
        break;
      if (std::chrono::steady_clock::now() > drain_deadline) {
        ::kill(-pid, SIGKILL);
        for (int& fd : fds) {
          if (fd >= 0)
            ::close(fd);
          fd = -1;
        }
        break;
      }
      continue;
    }
    if (const int sig = scope.take_held_signal(); sig != 0 && forwarded == 0) {
      forwarded = sig;
      forwarded_at = std::chrono::steady_clock::now();
      ::kill(-pid, sig);
    } else if (forwarded != 0 &&
               std::chrono::steady_clock::now() - forwarded_at > std::chrono::seconds(10)) {
      ::kill(-pid, SIGKILL);
      forwarded_at = std::chrono::steady_clock::time_point::max();
    }
  }
  result.returncode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

} // namespace vellumark::project
