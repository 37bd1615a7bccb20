/*
 * Blocks SIGINT and SIGTERM in the calling thread while alive; take polls for one pending signal,
 * which the destructor raises again once the saved mask is back.
 */
#include "project/termination_hold.hpp"

#include <ctime>
#include <pthread.h>

namespace vellumark::project {

TerminationHold::TerminationHold() {
  sigemptyset(&held_);
  sigaddset(&held_, SIGINT);
  sigaddset(&held_, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &held_, &saved_);
}

TerminationHold::~TerminationHold() {
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  if (taken_ != 0) {
    ::raise(taken_);
  }
}

int TerminationHold::take() {
  if (taken_ != 0) {
    return taken_;
  }
  siginfo_t info{};
  // A zero timeout turns the wait into a poll that returns at once.
  struct timespec no_wait {};
  if (int sig = ::sigtimedwait(&held_, &info, &no_wait); sig > 0) {
    taken_ = sig;
    from_terminal_ = info.si_code == SI_KERNEL;
  }
  return taken_;
}

} // namespace vellumark::project
