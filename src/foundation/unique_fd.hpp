// The one owner of a file descriptor: closed exactly once, when the owner ends, is reset or is
// closed, so no path forgets a descriptor and none closes a number that is someone else's.
#pragma once
#include <utility>

namespace vellumark::foundation {

// Move-only. Closing never throws and never allocates, so an owner may end in a signal handler's
// reach or in a forked child.
class UniqueFd {
public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Hands the descriptor over; the owner is then empty.
  int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the held descriptor (if any) and takes `fd`; taking the held one again keeps it.
  void reset(int fd = -1) noexcept;

  // Closes now for a caller that must know: 0, or the errno of the failed close. The descriptor
  // is gone either way (it is never closed twice, not even after EINTR). Empty: 0.
  int close() noexcept;

private:
  int fd_ = -1;
};

} // namespace vellumark::foundation
