// Independent jobs on a few threads, their results taken on the calling thread in job order:
// whichever thread finishes first, the caller sees the results exactly as a plain loop would.
// Workers run at most `window` jobs ahead of the caller, so unread results stay few.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace vellumark::lineage {

// Threads for `jobs` jobs: the machine's, at most `cap`, never more than the jobs, at least one.
inline std::size_t pool_threads(std::size_t jobs, std::size_t cap = 8) {
  const std::size_t machine = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({machine, cap, jobs}));
}

// Calls `work(i)` for every i below `count` on `threads` threads (fewer when the process can
// start no more; the calling thread alone when one) and `take(i, result)` on the calling thread
// for i = 0, 1, ... in turn. An exception from `work` reaches the caller when its job's turn
// comes; an exception from `take` or `work` stops the jobs not yet started.
template <class Result>
void run_in_order(std::size_t count, std::size_t threads,
                  const std::function<Result(std::size_t)>& work,
                  const std::function<void(std::size_t, Result&&)>& take) {
  if (threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i)
      take(i, work(i));
    return;
  }
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr failure;
    bool done = false;
  };
  const std::size_t window = 64 * threads;
  std::vector<Slot> slots(count);
  std::mutex mutex;
  // Two waits, so that each change wakes only a thread that can act on it.
  std::condition_variable finished; // the caller's: its next result is in
  std::condition_variable room;     // the workers': the window has moved on
  std::size_t next_job = 0;         // the next job a worker starts
  std::size_t next_taken = 0;       // the next result the caller takes
  bool stopping = false;

  auto worker = [&] {
    for (;;) {
      std::size_t job;
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return stopping || next_job < next_taken + window; });
        if (stopping || next_job >= count)
          return;
        job = next_job++;
      }
      Slot done;
      try {
        done.result.emplace(work(job));
      } catch (...) {
        done.failure = std::current_exception();
      }
      done.done = true;
      bool awaited;
      {
        std::lock_guard lock(mutex);
        slots[job] = std::move(done);
        awaited = job == next_taken;
      }
      if (awaited)
        finished.notify_one();
    }
  };

  std::vector<std::jthread> pool;
  // Stops and joins the workers however the caller's loop ends.
  struct Stop {
    std::mutex& mutex;
    std::condition_variable& room;
    bool& stopping;
    std::vector<std::jthread>& pool;
    ~Stop() {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      room.notify_all();
      pool.clear();
    }
  } stop{mutex, room, stopping, pool};
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break; // a process out of threads: those that started do the work
    }
  }
  if (pool.empty()) {
    for (std::size_t i = 0; i < count; ++i)
      take(i, work(i));
    return;
  }

  for (std::size_t i = 0; i < count; ++i) {
    Slot ready;
    {
      std::unique_lock lock(mutex);
      finished.wait(lock, [&] { return slots[i].done; });
      ready = std::move(slots[i]);
      slots[i] = Slot{};
      next_taken = i + 1;
    }
    room.notify_one();
    if (ready.failure)
      std::rethrow_exception(ready.failure);
    take(i, std::move(*ready.result));
  }
}

} // namespace vellumark::lineage
