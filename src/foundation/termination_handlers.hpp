// SIGINT and SIGTERM handlers that clean up and then let the signal end the process as it would
// have: the handler installed before runs, or else the default action. A signal the caller set
// to be ignored stays ignored: it cannot end the process, so there is nothing to clean up.
#pragma once
#include <array>
#include <csignal>

namespace vellumark::foundation {

class TerminationHandlers {
public:
  // `handler` runs for both signals and ends by calling pass_on(sig).
  explicit constexpr TerminationHandlers(void (*handler)(int)) : handler_(handler) {}

  void install();
  void uninstall();
  // Async-signal-safe: puts the earlier action back and lets the signal take its course.
  void pass_on(int sig);

private:
  static constexpr std::array<int, 2> SIGNALS = {SIGINT, SIGTERM};
  void (*handler_)(int);
  std::array<struct sigaction, SIGNALS.size()> previous_{};
  std::array<bool, SIGNALS.size()> installed_{};
};

} // namespace vellumark::foundation
