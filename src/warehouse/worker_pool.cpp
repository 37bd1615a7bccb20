#include "warehouse/worker_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/error.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/process.hpp"
#include "foundation/termination_hold.hpp"
#include "foundation/unique_fd.hpp"

namespace vellumark::warehouse {

using foundation::Json;

namespace {

struct Worker {
  std::optional<foundation::ChildProcess> child;
  foundation::UniqueFd channel;    // our end of its task channel; empty once it closed its end
  std::string unread;              // answer text not yet ended by a line break
  std::optional<std::size_t> task; // handed to it and not answered yet
};

class Pool {
public:
  Pool(const project::DBTProject& proj, const std::vector<NodeTask>& tasks)
      : proj_(proj), tasks_(tasks), results_(tasks.size()) {}
  ~Pool() {
    for (Worker& worker : workers_)
      close_channel(worker);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void start(const std::vector<std::string>& worker_argv, std::size_t count);
  std::vector<Json> run();

private:
  void hand_out(Worker& worker);
  void read_answers(Worker& worker);
  void settle(Worker& worker, const foundation::ProcessResult& result);
  void end_workers(int sig, const Worker* spared);
  static void close_channel(Worker& worker);

  const project::DBTProject& proj_;
  const std::vector<NodeTask>& tasks_;
  std::vector<std::optional<Json>> results_;
  std::size_t next_ = 0; // the first task not handed out yet
  // Held from before the first worker starts: a signal is handed on to the workers, which hand
  // it to dbt (which cancels its queries) and remove their macro files, before it ends us.
  foundation::TerminationHold hold_;
  std::vector<Worker> workers_;
};

void Pool::start(const std::vector<std::string>& worker_argv, std::size_t count) {
  const std::string project = foundation::to_compact_json(encode_project(proj_));
  workers_.resize(count);
  for (Worker& worker : workers_) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      throw foundation::VellumarkError(std::string("Could not start a worker process: ") +
                                       std::strerror(errno));
    worker.channel.reset(pair[0]);
    foundation::UniqueFd workers_end(pair[1]);
    foundation::ProcessOptions options;
    options.argv = worker_argv;
    options.stdin_text = project;
    options.stdout_mode = foundation::OutputMode::Discard;
    // The worker's TASK_CHANNEL_FD, its first passed descriptor.
    options.pass_fds = {workers_end.get()};
    // In our process group, as dbt's bridge is: a signal from the terminal reaches the workers
    // and their dbt once, directly, and one sent to us is handed on to each worker alone.
    options.own_process_group = false;
    worker.child.emplace(foundation::ChildProcess::start(options));
    // The worker holds its own copy now: with ours gone, its end of the channel ends with it.
    workers_end.reset();
    hand_out(worker);
  }
}

std::vector<Json> Pool::run() {
  auto running = [](const Worker& worker) { return worker.child.has_value(); };
  while (std::any_of(workers_.begin(), workers_.end(), running)) {
    std::vector<pollfd> channels;
    std::vector<Worker*> owners;
    for (Worker& worker : workers_)
      if (worker.channel) {
        channels.push_back({worker.channel.get(), POLLIN, 0});
        owners.push_back(&worker);
      }
    // Short, so that a held signal is seen soon.
    ::poll(channels.data(), channels.size(), 50);
    if (int sig = hold_.take(); sig != 0) {
      // Once only: a second interrupt would cut dbt's cancelling of its queries short.
      end_workers(hold_.from_terminal() ? 0 : sig, nullptr);
      throw foundation::VellumarkError("Interrupted");
    }
    for (std::size_t i = 0; i < channels.size(); ++i)
      if (channels[i].revents != 0)
        read_answers(*owners[i]);
    for (Worker& worker : workers_)
      if (worker.child && !worker.channel)
        if (auto result = worker.child->wait_for(std::chrono::milliseconds(0)))
          settle(worker, *result);
  }
  std::vector<Json> results;
  for (std::optional<Json>& result : results_)
    results.push_back(std::move(result).value());
  return results;
}

void Pool::hand_out(Worker& worker) {
  if (next_ == tasks_.size()) {
    ::shutdown(worker.channel.get(), SHUT_WR); // no task left: the worker ends
    return;
  }
  worker.task = next_;
  // A worker that is gone meanwhile shows by the end of its channel; its task fails then.
  send_line(worker.channel.get(), encode_task(next_, tasks_[next_]));
  ++next_;
}

void Pool::read_answers(Worker& worker) {
  char chunk[65536];
  ssize_t n = ::read(worker.channel.get(), chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN))
    return;
  if (n <= 0) {
    close_channel(worker); // it has ended: settled once reaped
    return;
  }
  std::size_t scanned = worker.unread.size();
  worker.unread.append(chunk, static_cast<std::size_t>(n));
  for (std::size_t end; (end = worker.unread.find('\n', scanned)) != std::string::npos;
       scanned = 0) {
    std::string line = worker.unread.substr(0, end);
    worker.unread.erase(0, end + 1);
    std::optional<TaskAnswer> answer;
    try {
      answer = parse_answer_line(line);
    } catch (const std::exception&) {
      // A task raised: the operation ends, and the other workers with it.
      end_workers(SIGTERM, &worker);
      throw;
    }
    // Only the answer to the task it holds counts.
    if (answer && worker.task == answer->task) {
      results_[answer->task] = std::move(answer->answer);
      worker.task.reset();
      hand_out(worker);
    }
  }
}

void Pool::settle(Worker& worker, const foundation::ProcessResult& result) {
  const std::string message = worker_failure(result);
  if (worker.task)
    results_[*worker.task] = failed_task_dict(proj_, tasks_[*worker.task], message);
  worker.task.reset();
  worker.child.reset();
  // With no worker left to take them, the tasks not handed out fail as this one did.
  auto takes_tasks = [](const Worker& other) { return other.child && other.channel; };
  if (std::none_of(workers_.begin(), workers_.end(), takes_tasks))
    for (; next_ < tasks_.size(); ++next_)
      results_[next_] = failed_task_dict(proj_, tasks_[next_], message);
}

// Sends `sig` (none for 0) to every running worker but `spared` and waits for them all, for a
// grace longer than a worker's wait for its dbt, before killing what is left.
void Pool::end_workers(int sig, const Worker* spared) {
  constexpr auto GRACE = std::chrono::seconds(15);
  for (Worker& worker : workers_) {
    if (!worker.child)
      continue;
    if (worker.channel)
      ::shutdown(worker.channel.get(), SHUT_WR); // a worker that lives on ends at its next task
    if (sig != 0 && &worker != spared)
      worker.child->send_signal(sig);
  }
  const auto until = std::chrono::steady_clock::now() + GRACE;
  for (Worker& worker : workers_) {
    if (!worker.child)
      continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (!worker.child->wait_for(std::max(left, std::chrono::milliseconds(0))))
      worker.child->kill();
    worker.child.reset();
  }
}

void Pool::close_channel(Worker& worker) {
  worker.channel.reset();
}

} // namespace

std::vector<Json> run_in_pool(const project::DBTProject& proj, const std::vector<NodeTask>& tasks,
                              const std::vector<std::string>& worker_argv, std::size_t workers) {
  Pool pool(proj, tasks);
  pool.start(worker_argv, std::min(tasks.size(), workers));
  return pool.run();
}

} // namespace vellumark::warehouse
