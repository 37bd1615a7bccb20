// Handlers of the termination signals that clean up and then let the signal end the process as
// it would have: the handler installed before runs, or else the default action. A signal the
// caller set to be ignored stays ignored: it cannot end the process, so there is nothing to clean
// up.
#pragma once
#include <array>
#include <csignal>
#include <functional>
#include <thread>

namespace vellumark::foundation {

// The signals that end the program and that its clean-ups answer. SIGHUP comes when the terminal
// or the SSH session goes away, which ends a run as surely as SIGTERM.
inline constexpr std::array<int, 3> TERMINATION_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// A helper thread (output pump, log shipper) that never takes a termination signal: the signal
// waits for the main thread, whose handlers and holds know what state is half written.
std::thread start_helper_thread(std::function<void()> body);

class TerminationHandlers {
public:
  // `handler` runs for each of the signals and ends by calling pass_on(sig).
  explicit constexpr TerminationHandlers(void (*handler)(int)) : handler_(handler) {}

  void install();
  void uninstall();
  // Async-signal-safe: puts the earlier action back and lets the signal take its course.
  void pass_on(int sig);

private:
  static constexpr auto SIGNALS = TERMINATION_SIGNALS;
  void (*handler_)(int);
  std::array<struct sigaction, SIGNALS.size()> previous_{};
  std::array<bool, SIGNALS.size()> installed_{};
};

} // namespace vellumark::foundation
