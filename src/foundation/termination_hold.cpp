#include "foundation/termination_hold.hpp"

#include <algorithm>
#include <ctime>
#include <pthread.h>

#include "foundation/termination_handlers.hpp"

namespace vellumark::foundation {

TerminationHold::TerminationHold() {
  sigemptyset(&held_);
  for (int sig : TERMINATION_SIGNALS) {
    // A blocked signal is queued even when ignored: holding an ignored one would act on it.
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    if (current.sa_handler != SIG_IGN) {
      sigaddset(&held_, sig);
    }
  }
  ::pthread_sigmask(SIG_BLOCK, &held_, &saved_);
}

TerminationHold::~TerminationHold() {
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  // A signal still queued in the kernel has been delivered by now; one that was taken while
  // waiting for the child is delivered again.
  if (taken_ != 0) {
    ::raise(taken_);
  }
}

int TerminationHold::take_within(const struct timespec& timeout) {
  if (taken_ != 0) {
    return taken_;
  }
  siginfo_t info{};
  if (int sig = ::sigtimedwait(&held_, &info, &timeout); sig > 0) {
    taken_ = sig;
    from_terminal_ = info.si_code == SI_KERNEL;
  }
  return taken_;
}

int TerminationHold::take() {
  return take_within(timespec{});
}

bool TerminationHold::wait(std::chrono::duration<double> span, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + span;
  for (;;) {
    if (taken_ != 0) {
      return true;
    }
    if (done()) {
      return false;
    }
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::duration<double>::zero()) {
      return false;
    }
    // Short slices, so that `done` is asked again soon.
    const auto slice = std::min<std::chrono::duration<double>>(left, std::chrono::milliseconds(50));
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
    take_within(timespec{static_cast<time_t>(nanos / 1'000'000'000),
                         static_cast<long>(nanos % 1'000'000'000)});
  }
}

} // namespace vellumark::foundation
