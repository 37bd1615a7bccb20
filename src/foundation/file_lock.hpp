// An exclusive lock for the read-modify-write of one file, so that concurrent editors take turns
// instead of losing each other's changes.
#pragma once
#include <filesystem>

#include "foundation/unique_fd.hpp"

namespace vellumark::foundation {

// Held from construction to destruction. The lock is a file beside the edited one ("<name>.
// vellumark.lock"), removed again on release; where none can be created (a read-only folder,
// where the file is then written in place), the edited file itself is locked. The kernel drops
// the lock when the process ends, however it ends. Throws std::filesystem::filesystem_error.
class FileEditLock {
public:
  explicit FileEditLock(const std::filesystem::path& edited_file);
  FileEditLock(const FileEditLock&) = delete;
  FileEditLock& operator=(const FileEditLock&) = delete;
  ~FileEditLock();

private:
  std::filesystem::path lock_path_; // empty when the edited file itself is locked
  UniqueFd fd_;
};

} // namespace vellumark::foundation
