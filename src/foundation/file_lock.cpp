#include "foundation/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "foundation/unique_fd.hpp"

namespace vellumark::foundation {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

void lock_exclusively(int fd, const fs::path& path) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      fail("cannot lock", path, errno);
    }
  }
}

// Whether `fd` is still the file at `path`: the previous holder removes the lock file on
// release, so a waiter may hold a lock on a file nobody else will see.
bool still_at(int fd, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

FileEditLock::FileEditLock(const fs::path& edited_file) {
  const fs::path target =
      fs::is_symlink(edited_file) ? fs::weakly_canonical(edited_file) : edited_file;
  const fs::path lock_path = target.string() + ".vellumark.lock";
  while (true) {
    // Never through a link: one planted at the name would have us create or lock another file.
    UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      // The folder takes no new files, so the file is written in place: locking it is enough.
      fd.reset(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd)
        fail("cannot open", target, errno);
      lock_exclusively(fd.get(), target);
      fd_ = std::move(fd);
      return;
    }
    if (!fd && errno == ENOENT)
      fail("cannot open", target, errno);
    if (!fd)
      fail("cannot create the lock", lock_path, errno);
    lock_exclusively(fd.get(), lock_path);
    if (still_at(fd.get(), lock_path)) {
      lock_path_ = lock_path;
      fd_ = std::move(fd);
      return;
    }
  }
}

FileEditLock::~FileEditLock() {
  // Removed while still held, so that no one locks the old file after it is gone.
  if (!lock_path_.empty())
    ::unlink(lock_path_.c_str());
  fd_.reset();
}

} // namespace vellumark::foundation
