// SIGINT and SIGTERM held back while a child process works for the program, so that the child
// can be stopped before the signal ends the program: otherwise it would run on alone.
#pragma once
#include <csignal>

namespace vellumark::project {

class TerminationHold {
public:
  // Blocks SIGINT and SIGTERM in the calling thread.
  TerminationHold();
  // Unblocks them; a signal taken by `take` is then raised again and takes its course.
  ~TerminationHold();
  TerminationHold(const TerminationHold&) = delete;
  TerminationHold& operator=(const TerminationHold&) = delete;

  // A held signal that has arrived, without waiting; 0 when none has.
  int take();
  // Whether the taken signal came from the terminal, which signals the whole foreground
  // process group (children in it have it already).
  bool from_terminal() const { return from_terminal_; }

private:
  sigset_t held_;
  sigset_t saved_;
  int taken_ = 0;
  bool from_terminal_ = false;
};

} // namespace vellumark::project
