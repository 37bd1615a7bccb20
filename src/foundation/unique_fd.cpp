#include "foundation/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace vellumark::foundation {

void UniqueFd::reset(int fd) noexcept {
  const int old = std::exchange(fd_, fd);
  if (old >= 0 && old != fd) {
    const int saved = errno; // a destructor must not disturb the errno a caller is about to read
    ::close(old);
    errno = saved;
  }
}

int UniqueFd::close() noexcept {
  const int fd = release();
  if (fd < 0 || ::close(fd) == 0) {
    return 0;
  }
  return errno;
}

} // namespace vellumark::foundation
