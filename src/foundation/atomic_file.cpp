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
  explicit TempFile(const fs::path& target) {
    fs::path dir = target.parent_path();
    if (dir.empty()) {
      dir = ".";
    }
    name_ = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      throw_errno("cannot create a temporary file beside", target, errno);
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!committed_) {
      ::unlink(name_.c_str());
    }
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void commit() { committed_ = true; }

private:
  std::string name_;
  int fd_ = -1;
  bool committed_ = false;
};

void write_all(int fd, std::string_view bytes, const fs::path& path) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_errno("cannot write", path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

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
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

} // namespace

void write_file_atomically(const fs::path& path, std::string_view bytes) {
  const fs::path target = replaced_file(path);
  replace_file(target, path, bytes, existing_mode(target, path).value_or(0666 & ~current_umask()));
}

void write_file_atomically(const fs::path& path, std::string_view bytes, mode_t mode) {
  replace_file(replaced_file(path), path, bytes, mode);
}

std::string read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw_errno("cannot open", path, errno);
  }
  std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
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
