#include "foundation/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "foundation/unique_fd.hpp"

namespace vellumark::foundation {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
  }
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Owns the temporary file until it has been renamed into place.
class TempFile {
public:
  // In `dir`, or beside `target` when `dir` is empty.
  explicit TempFile(const fs::path& target, fs::path dir = {}) {
    if (dir.empty()) {
      dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    }
    name_ = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    fd_.reset(::mkostemp(name_.data(), O_CLOEXEC));
    if (!fd_) {
      throw_errno("cannot create a temporary file beside", target, errno);
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    fd_.reset();
    if (!committed_) {
      ::unlink(name_.c_str());
    }
  }

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  // Before the rename: a failed close may mean the bytes never reached the disk.
  int close() { return fd_.close(); }
  void commit() { committed_ = true; }

private:
  std::string name_;
  UniqueFd fd_;
  bool committed_ = false;
};

// A symbolic link is followed: its target is the file replaced.
fs::path replaced_file(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return fs::weakly_canonical(path);
  }
  return path;
}

// The mode of the file there, or nullopt when there is none.
std::optional<mode_t> existing_mode(const fs::path& target, const fs::path& path) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    throw_errno("cannot replace a directory", path, EISDIR);
  }
  return info.st_mode & 07777;
}

void sync_folder_of(const fs::path& target) {
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd) {
    ::fsync(dir_fd.get());
  }
}

// Errors that mean "not here, try in place": the folder takes no new files, or the file cannot
// be given to its owner and group (the caller is neither root nor the owner).
bool calls_for_in_place(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EBUSY;
}

// Writes `bytes` over the open file from its start, cuts it to their length and flushes it.
void overwrite(int fd, std::string_view bytes, const fs::path& path) {
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    throw_errno("cannot write", path, errno);
  }
  write_all(fd, bytes, path);
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0) {
    throw_errno("cannot write", path, errno);
  }
}

// Same inode: hard links, owner, group, mode and the folder stay as they are. The old bytes wait
// in a backup (beside the file, or in the temporary folder when this one takes no new files)
// until the new ones are on disk.
void rewrite_in_place(const fs::path& target, const fs::path& path, std::string_view bytes) {
  const UniqueFd file(::open(target.c_str(), O_RDWR | O_CLOEXEC));
  if (!file) {
    throw_errno("cannot open for writing", path, errno);
  }
  const int fd = file.get();
  const std::string old = read_file(target);
  std::unique_ptr<TempFile> backup;
  try {
    backup = std::make_unique<TempFile>(target);
  } catch (const fs::filesystem_error&) {
    backup = std::make_unique<TempFile>(target, fs::temp_directory_path());
  }
  write_all(backup->fd(), old, backup->name());
  if (::fsync(backup->fd()) != 0 || backup->close() != 0) {
    throw_errno("cannot save the old contents of", path, errno);
  }
  try {
    overwrite(fd, bytes, path);
  } catch (const fs::filesystem_error& error) {
    try {
      overwrite(fd, old, path);
    } catch (const fs::filesystem_error&) {
      backup->commit();
      throw fs::filesystem_error(std::string(error.what()) + "; the old contents are in " +
                                     backup->name(),
                                 path, error.code());
    }
    throw;
  }
}

void replace_file(const fs::path& target, const fs::path& path, std::string_view bytes,
                  mode_t mode) {
  TempFile temp(target);
  write_all(temp.fd(), bytes, path);
  if (::fchmod(temp.fd(), mode) != 0) {
    throw_errno("cannot set the mode of", path, errno);
  }
  if (::fsync(temp.fd()) != 0) {
    throw_errno("cannot flush", path, errno);
  }
  if (temp.close() != 0) {
    throw_errno("cannot write", path, errno);
  }
  if (::rename(temp.name().c_str(), target.c_str()) != 0) {
    throw_errno("cannot replace", path, errno);
  }
  temp.commit();
  // Make the rename itself durable; a failure here no longer endangers the data.
  sync_folder_of(target);
}

} // namespace

void write_all(int fd, std::string_view bytes, const fs::path& path) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Said plainly: a full disk is the one failure here a user can act on at once.
      throw_errno(errno == ENOSPC ? "no space left on the device for" : "cannot write", path,
                  errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void rewrite_file(const fs::path& path, std::string_view bytes) {
  const fs::path target = replaced_file(path);
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    throw_errno("cannot open", path, errno);
  }
  if (S_ISDIR(info.st_mode)) {
    throw_errno("cannot replace a directory", path, EISDIR);
  }
  // A file with no write bit at all was made read-only on purpose: root honours that too.
  if ((info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
    throw_errno("the file is read-only; not changing", path, EACCES);
  }
  if (info.st_nlink > 1) {
    rewrite_in_place(target, path, bytes);
    return;
  }
  std::optional<TempFile> temp;
  try {
    temp.emplace(target);
  } catch (const fs::filesystem_error& error) {
    if (!calls_for_in_place(error.code().value())) {
      throw;
    }
    rewrite_in_place(target, path, bytes);
    return;
  }
  write_all(temp->fd(), bytes, path);
  // Owner and group first: a change of owner clears the set-id bits that the mode then restores.
  if (::fchown(temp->fd(), info.st_uid, info.st_gid) != 0) {
    if (!calls_for_in_place(errno)) {
      throw_errno("cannot set the owner of", path, errno);
    }
    temp.reset();
    rewrite_in_place(target, path, bytes);
    return;
  }
  if (::fchmod(temp->fd(), info.st_mode & 07777) != 0 || ::fsync(temp->fd()) != 0 ||
      temp->close() != 0) {
    throw_errno("cannot write", path, errno);
  }
  if (::rename(temp->name().c_str(), target.c_str()) != 0) {
    if (!calls_for_in_place(errno)) {
      throw_errno("cannot replace", path, errno);
    }
    temp.reset();
    rewrite_in_place(target, path, bytes);
    return;
  }
  temp->commit();
  sync_folder_of(target);
}

void write_file_atomically(const fs::path& path, std::string_view bytes) {
  const fs::path target = replaced_file(path);
  replace_file(target, path, bytes, existing_mode(target, path).value_or(0666 & ~current_umask()));
}

void write_file_atomically(const fs::path& path, std::string_view bytes, mode_t mode) {
  replace_file(replaced_file(path), path, bytes, mode);
}

void write_own_file_atomically(const fs::path& path, std::string_view bytes, mode_t mode) {
  replace_file(path, path, bytes, mode);
}

std::string read_file(const fs::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    throw_errno("cannot open", path, errno);
  }
  const int fd = file.get();
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw_errno("cannot read", path, errno);
  }
  if (S_ISDIR(info.st_mode)) {
    throw_errno("cannot read", path, EISDIR);
  }
  std::string text;
  text.resize(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0);
  std::size_t used = 0;
  char spill[65536];
  while (true) {
    // Fill the buffer sized from fstat first; only a file that grew meanwhile (or a pipe)
    // goes through the spill buffer, so the common case never over-allocates.
    bool full = used == text.size();
    ssize_t n =
        full ? ::read(fd, spill, sizeof spill) : ::read(fd, text.data() + used, text.size() - used);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_errno("cannot read", path, errno);
    }
    if (n == 0) {
      break;
    }
    if (full) {
      text.append(spill, static_cast<std::size_t>(n));
    }
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
  return text;
}

} // namespace vellumark::foundation
