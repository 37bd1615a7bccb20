/*
 * Runs a function in a forked child and collects its standard output, standard error and exit
 * status. The caller must be the only thread. Pipes are opened and stdio is flushed before the
 * fork. The parent then polls both pipes until the child has been reaped and both pipes reach end
 * of file, or until a two-second drain deadline passes. While the child runs, the first
 * termination signal that `scope` holds back goes to the child's process group, and SIGKILL
 * follows ten seconds later.
 */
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
#include "foundation/unique_fd.hpp"

namespace vellumark::project {

namespace {

using foundation::UniqueFd;

std::error_code errno_code() {
  return {errno, std::generic_category()};
}

// Does one read per call: data is appended, end of file or a hard error closes `fd` so the poll
// loop stops watching it, and EINTR or EAGAIN leave it open for the next round.
void drain(UniqueFd& fd, std::string& into) {
  char buffer[65536];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd.reset();
  }
}

// The read end first, the write end second.
void open_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  // O_CLOEXEC keeps these ends out of any program the child or parent later executes, so only the
  // forked copies hold them.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    throw std::system_error(errno_code(), "pipe");
  read_end.reset(ends[0]);
  write_end.reset(ends[1]);
}

// Ends with _exit, so owners are closed here by hand.
[[noreturn]] void child_main(const std::function<void()>& body, UniqueFd out_fd, UniqueFd err_fd,
                             const sigset_t& mask, SourcePatchScope& scope) {
  ::setpgid(0, 0);
  scope.drop_inherited_locks();
  ::dup2(out_fd.get(), STDOUT_FILENO);
  ::dup2(err_fd.get(), STDERR_FILENO);
  out_fd.reset();
  err_fd.reset();
  // Puts back the parent's mask minus the termination signals, so the child can be stopped by the
  // signal the parent forwards.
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
  // _exit does not flush stdio buffers, so without this the child's last output would never reach
  // the pipes.
  std::fflush(nullptr);
  // No destructors of the parent's objects may run here: they belong to the parent.
  ::_exit(status);
}

// Only this thread can start another, so the answer holds until it does.
bool only_thread() {
  // Counts the non-dot entries of /proc/self/task; if the directory cannot be opened, the answer
  // is false, which refuses the fork.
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
  UniqueFd out_read, out_write, err_read, err_write;
  open_pipe(out_read, out_write);
  open_pipe(err_read, err_write);
  // Flushing before the fork keeps text buffered in the parent from being written a second time by
  // the child.
  std::fflush(nullptr);
  sigset_t unblocked;
  pthread_sigmask(SIG_SETMASK, nullptr, &unblocked);
  sigset_t child_mask = unblocked;
  for (int sig : foundation::TERMINATION_SIGNALS)
    sigdelset(&child_mask, sig);

  const pid_t pid = ::fork();
  if (pid < 0)
    throw std::system_error(errno_code(), "fork");
  if (pid == 0) {
    // The child drops its copies of the read ends, so it holds only its write ends.
    out_read.reset();
    err_read.reset();
    child_main(body, std::move(out_write), std::move(err_write), child_mask, scope);
  }
  ::setpgid(pid, pid); // also from this side, so the group exists before any signal is sent
  // Only the child holds the write ends now: its end is the end of what we read.
  out_write.reset();
  // Without closing these, the parent would hold a write end itself and never see end of file.
  err_write.reset();

  foundation::ProcessResult result;
  UniqueFd fds[2] = {std::move(out_read), std::move(err_read)};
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
      if (fds[i]) {
        polled[count] = {fds[i].get(), POLLIN, 0};
        which[count++] = i;
      }
    }
    if (count > 0) {
      // The 100 ms timeout lets the loop reap the child and check held signals even when no output
      // arrives.
      const int ready = ::poll(polled, count, 100);
      for (nfds_t k = 0; ready > 0 && k < count; ++k) {
        if (polled[k].revents != 0)
          drain(fds[which[k]], *sinks[which[k]]);
      }
    } else if (!ended) {
      ::usleep(50'000);
    }
    // WNOHANG reaps without blocking; once ended, the loop only drains the pipes until both close
    // or the deadline passes.
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      // Whatever the child started may hold the pipes a little longer.
      drain_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    }
    if (ended) {
      if (!fds[0] && !fds[1])
        break;
      // Past the deadline, the whole group is killed and the pipes are dropped, so leftover output
      // is lost rather than waited for.
      if (std::chrono::steady_clock::now() > drain_deadline) {
        ::kill(-pid, SIGKILL);
        for (UniqueFd& fd : fds)
          fd.reset();
        break;
      }
      continue;
    }
    // Only the first held signal is forwarded; a later one is left for the ten-second SIGKILL that
    // follows it.
    if (const int sig = scope.take_held_signal(); sig != 0 && forwarded == 0) {
      forwarded = sig;
      forwarded_at = std::chrono::steady_clock::now();
      ::kill(-pid, sig);
    } else if (forwarded != 0 &&
               std::chrono::steady_clock::now() - forwarded_at > std::chrono::seconds(10)) {
      ::kill(-pid, SIGKILL);
      // Setting the time to max makes the SIGKILL fire once only.
      forwarded_at = std::chrono::steady_clock::time_point::max();
    }
  }
  // An exit with status 1 gives 1; death by signal 9 gives -9.
  result.returncode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

} // namespace vellumark::project
