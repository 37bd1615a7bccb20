/*
 * Installs one handler for the termination signals and keeps each earlier action, so that pass_on
 * can restore it and hand the signal on. Helper threads are started with those signals blocked, so
 * the signals go to threads that do not block them.
 */
#include "foundation/termination_handlers.hpp"

#include <pthread.h>

namespace vellumark::foundation {

std::thread start_helper_thread(std::function<void()> body) {
  // A new thread starts with the mask of the thread that makes it.
  sigset_t blocked;
  sigset_t saved;
  sigemptyset(&blocked);
  for (int sig : TERMINATION_SIGNALS)
    sigaddset(&blocked, sig);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &saved);
  std::thread thread;
  try {
    thread = std::thread(std::move(body));
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return thread;
}

void TerminationHandlers::install() {
  for (std::size_t k = 0; k < SIGNALS.size(); ++k) {
    struct sigaction current {};
    ::sigaction(SIGNALS[k], nullptr, &current);
    // A signal set to SIG_IGN is skipped and stays ignored. SA_SIGINFO is tested first because
    // sa_handler and sa_sigaction may share storage.
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = handler_;
    sigemptyset(&action.sa_mask);
    // All three signals stay blocked while the handler runs, so a second one waits until it
    // finishes.
    for (int sig : SIGNALS)
      sigaddset(&action.sa_mask, sig);
    ::sigaction(SIGNALS[k], &action, &previous_[k]);
    installed_[k] = true;
  }
}

void TerminationHandlers::uninstall() {
  for (std::size_t k = 0; k < SIGNALS.size(); ++k) {
    if (installed_[k]) {
      ::sigaction(SIGNALS[k], &previous_[k], nullptr);
      installed_[k] = false;
    }
  }
}

void TerminationHandlers::pass_on(int sig) {
  for (std::size_t k = 0; k < SIGNALS.size(); ++k) {
    if (SIGNALS[k] == sig && installed_[k]) {
      const struct sigaction& before = previous_[k];
      ::sigaction(sig, &before, nullptr);
      // A plain earlier handler is called directly. Otherwise the default action is set and the
      // signal is raised again.
      if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL &&
          before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
        return;
      }
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

} // namespace vellumark::foundation
