// The termination signals (SIGINT, SIGTERM, SIGHUP) held back while a child process works for
// the program, so that the child can be stopped before the signal ends the program: otherwise it
// would run on alone.
#pragma once
#include <chrono>
#include <csignal>
#include <functional>

namespace vellumark::foundation {

class TerminationHold {
public:
  // Blocks the termination signals in the calling thread, except one that is ignored: that
  // stays ignored.
  TerminationHold();
  // Unblocks them; a signal taken by `take` or `wait` is then raised again and takes its
  // course.
  ~TerminationHold();
  TerminationHold(const TerminationHold&) = delete;
  TerminationHold& operator=(const TerminationHold&) = delete;

  // A held signal that has arrived, without waiting; 0 when none has.
  int take();
  // Sleeps up to `span`, less when `done` turns true; true when a held signal arrived.
  bool wait(std::chrono::duration<double> span, const std::function<bool()>& done);
  // Whether the taken signal came from the terminal, which signals the whole foreground
  // process group (children in it have it already).
  bool from_terminal() const { return from_terminal_; }

private:
  int take_within(const struct timespec& timeout);

  sigset_t held_;
  sigset_t saved_;
  int taken_ = 0;
  bool from_terminal_ = false;
};

} // namespace vellumark::foundation
