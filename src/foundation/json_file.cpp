#include "foundation/json_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "foundation/atomic_file.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/unique_fd.hpp"
#include "foundation/utf8.hpp"

namespace vellumark::foundation {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// A private anonymous mapping holding the file's text. Pages the reader has moved past are
// handed back to the system while it goes on, so the text and the finished tree never have to
// be resident at the same time.
class TextBuffer {
public:
  explicit TextBuffer(std::size_t size) : size_(size) {
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = base == MAP_FAILED ? nullptr : static_cast<char*>(base);
  }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() {
    if (base_ != nullptr) {
      ::munmap(base_, size_);
    }
  }
  char* data() const { return base_; }

  void release_before(std::size_t offset) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t upto = offset / page * page;
    if (upto > released_) {
      ::madvise(base_ + released_, upto - released_, MADV_DONTNEED);
      released_ = upto;
    }
  }

private:
  char* base_;
  std::size_t size_;
  std::size_t released_ = 0;
};

// The released text no longer holds the lines before an error; count them in the file.
JsonParseError relocate(const JsonParseError& error, int fd) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  char buffer[65536];
  std::size_t offset = 0;
  while (offset < error.offset()) {
    std::size_t want = std::min(sizeof buffer, error.offset() - offset);
    ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(offset));
    if (n <= 0) {
      return error;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        ++line;
        line_start = offset + static_cast<std::size_t>(i) + 1;
      }
    }
    offset += static_cast<std::size_t>(n);
  }
  return JsonParseError(error.reason(), error.offset(), line, error.offset() - line_start + 1);
}

// What tells one version of a file from the next: dbt rewrites its artifacts in place
// (truncate, then write), or a writer renames a new file over the old one.
struct FileState {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};

  explicit FileState(const struct stat* info = nullptr) {
    if (info != nullptr) {
      exists = true;
      device = info->st_dev;
      inode = info->st_ino;
      size = info->st_size;
      modified = info->st_mtim;
      changed = info->st_ctim;
    }
  }
  bool operator==(const FileState& other) const {
    const auto same_time = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && same_time(modified, other.modified) &&
           same_time(changed, other.changed);
  }
};

FileState state_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? FileState(&info) : FileState();
}

// After a failed parse: whether the file is no longer the version that was read, so that the
// text was torn by a writer rather than broken. A writer may have truncated the file and not
// written yet, so an unchanged file is watched for a while; a changing one is waited on until
// it has been still for one pause, so that the next read finds it whole.
bool changed_since(const fs::path& path, FileState seen) {
  constexpr std::chrono::milliseconds FIRST_PAUSE(20);
  constexpr std::chrono::milliseconds LONGEST_PAUSE(400);
  constexpr std::chrono::milliseconds WATCH(1500);
  bool changed = false;
  std::chrono::milliseconds pause = FIRST_PAUSE;
  std::chrono::milliseconds waited(0);
  for (;;) {
    const FileState now = state_of(path);
    if (!(now == seen)) {
      changed = true;
      seen = now;
    } else if (changed) {
      return true;
    }
    if (waited >= WATCH) {
      return changed;
    }
    std::this_thread::sleep_for(pause);
    waited += pause;
    pause = std::min(pause * 2, LONGEST_PAUSE);
  }
}

Json read_json_file(const fs::path& path, FileState& seen) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    throw_errno("cannot open", path, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    throw_errno("cannot read", path, errno);
  }
  if (S_ISDIR(info.st_mode)) {
    throw_errno("cannot read", path, EISDIR);
  }
  seen = FileState(&info);
  const auto size = static_cast<std::size_t>(info.st_size);
  if (!S_ISREG(info.st_mode) || size < (std::size_t{1} << 20)) {
    return parse_json(read_file(path));
  }
  TextBuffer text(size + 1);
  if (text.data() == nullptr) {
    return parse_json(read_file(path));
  }
  std::size_t used = 0;
  while (used <= size) { // one byte more than fstat said tells whether the file grew
    ssize_t n = ::read(fd.get(), text.data() + used, size + 1 - used);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_errno("cannot read", path, errno);
    }
    if (n == 0) {
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  if (used > size) {
    return parse_json(read_file(path)); // written to while we read: take it whole
  }
  try {
    return parse_json({text.data(), used},
                      [&text](std::size_t consumed) { text.release_before(consumed); });
  } catch (const JsonParseError& error) {
    throw relocate(error, fd.get());
  }
}

} // namespace

Json load_json_file(const fs::path& path) {
  // Reads that found the file torn, each after the file had changed again; a writer that is
  // still at it after that many is taken for a broken file.
  constexpr int MAX_READS = 10;
  for (int reads = 1;; ++reads) {
    FileState seen;
    try {
      return read_json_file(path, seen);
    } catch (const JsonParseError& error) {
      if (reads == MAX_READS || !changed_since(path, seen)) {
        // An artifact is one of several JSON files a command reads: say which one is broken.
        throw JsonParseError(error, path.string());
      }
    }
  }
}

void save_json_file(const fs::path& path, const Json& contents) {
  // Encode first: a value that cannot be written must not touch the file.
  std::string bytes = to_compact_json(contents);
  if (const std::size_t bad = invalid_utf8_offset(bytes); bad != std::string_view::npos) {
    throw JsonEncodeError("cannot write " + path.string() + ": a text holds bytes that are not " +
                          "UTF-8 (byte " + std::to_string(bad) + " of the encoded document)");
  }
  write_file_atomically(path, bytes);
}

} // namespace vellumark::foundation
