#include "project/source_patch_scope.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "project/source_backups.hpp"

namespace vellumark::project {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code() {
  return {errno, std::generic_category()};
}

} // namespace

SourcePatchScope::SourcePatchScope(const ModulePatchTable& module_dict,
                                   const ModuleLocator& locate) {
  const auto modules = locate_all(module_dict, locate);

  try {
    // One lock per directory, taken in name order so that two patchers never wait on each
    // other. The directory, not the file, carries the lock: the file is replaced by rename.
    std::set<std::string> directories;
    for (const auto& module : modules) {
      if (module.path)
        directories.insert(fs::path(*module.path).parent_path().string());
    }
    for (const auto& directory : directories) {
      foundation::UniqueFd lock(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!lock)
        throw fs::filesystem_error("cannot open for locking", directory, errno_code());
      const int fd = lock.get();
      lock_fds_.push_back(std::move(lock));
      while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
          throw fs::filesystem_error("cannot lock", directory, errno_code());
      }
    }
    // Held back from here on (not while waiting for the lock, when nothing is changed yet).
    hold_.emplace();
    std::vector<std::pair<std::string, std::string>> located;
    for (const auto& module : modules) {
      if (module.path)
        located.emplace_back(*module.name, *module.path);
    }
    repair_leftovers(located, directories);
    for (const auto& module : modules) {
      if (module.path)
        repair_from_backup(*module.path);
    }
    record_ = patch_located(modules);
  } catch (...) {
    restored_ = true;
    release();
    throw;
  }
}

SourcePatchScope::~SourcePatchScope() {
  if (!restored_) {
    try {
      reverse_fix_imports(record_);
    } catch (...) {
      // The backups stay behind; the next patcher repairs from them.
    }
    restored_ = true;
  }
  release();
}

void SourcePatchScope::restore() {
  if (restored_)
    return;
  restored_ = true;
  reverse_fix_imports(record_);
}

int SourcePatchScope::take_held_signal() {
  return hold_ ? hold_->take() : 0;
}

void SourcePatchScope::drop_inherited_locks() noexcept {
  // A lock belongs to the open file, which a forked child shares: the child lets go of its
  // reference so that the lock ends with the patcher, not with the child.
  for (foundation::UniqueFd& fd : lock_fds_)
    fd.reset();
  lock_fds_.clear();
}

void SourcePatchScope::release() noexcept {
  while (!lock_fds_.empty()) // in the reverse order of taking
    lock_fds_.pop_back();
  hold_.reset();
}
} // namespace vellumark::project
