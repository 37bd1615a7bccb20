// Files that exist only while one warehouse statement runs: created exclusively (no symlink
// followed, never another run's file), removed on every way out, SIGINT, SIGTERM and SIGHUP
// included.
#pragma once
#include <string>

#include "foundation/unique_fd.hpp"

namespace vellumark::warehouse {

// A file made under a hidden temporary name and then linked to `path` in one step, so that a
// dbt run in another process never reads it half written. While the object lives, the file is
// locked, which tells project::clean_stale_macro_files that its owner is alive; a signal that ends
// the process removes it (and `companion`, the result file the run may leave) first.
class ExclusiveTempFile {
public:
  // Throws std::system_error when `path` exists or cannot be made.
  ExclusiveTempFile(std::string path, const std::string& text, std::string companion = "");
  ~ExclusiveTempFile();
  ExclusiveTempFile(const ExclusiveTempFile&) = delete;
  ExclusiveTempFile& operator=(const ExclusiveTempFile&) = delete;

  const std::string& path() const { return path_; }

private:
  void unregister();

  std::string path_;
  std::string companion_;
  std::string temp_;
  foundation::UniqueFd fd_;
  int slot_ = -1;
};

} // namespace vellumark::warehouse
