// The scope in which dbt's source files stay patched: locked against other patchers, repaired
// from what a killed patcher left, and written back when it ends or a signal comes.
#pragma once
#include <optional>
#include <vector>

#include "foundation/termination_hold.hpp"
#include "foundation/unique_fd.hpp"
#include "project/source_patch.hpp"

namespace vellumark::project {

// Patches the table's modules for the life of the object and writes them back when it ends.
// Other processes patching a file of the same directory wait for it (an exclusive lock on the
// directory). Backups left by a killed patcher anywhere in the patched modules' packages are
// applied first, except in directories that a live patcher holds. SIGINT, SIGTERM and SIGHUP are
// held back while the files are patched and take effect once the files are back.
class SourcePatchScope {
public:
  SourcePatchScope(const ModulePatchTable& module_dict, const ModuleLocator& locate);
  ~SourcePatchScope();
  SourcePatchScope(const SourcePatchScope&) = delete;
  SourcePatchScope& operator=(const SourcePatchScope&) = delete;

  const RestoreRecord& record() const { return record_; }

  // A termination signal that arrived while the files were patched (0 when none): taken now,
  // delivered again when the scope ends.
  int take_held_signal();

  // In a forked child: closes the child's copies of the lock descriptors.
  void drop_inherited_locks() noexcept;

  // Writes the files back now; the destructor then has nothing left to do. Throws what the
  // write-back throws.
  void restore();

private:
  std::vector<foundation::UniqueFd> lock_fds_;
  RestoreRecord record_;
  bool restored_ = false;
  std::optional<foundation::TerminationHold> hold_;
  void release() noexcept;
};

} // namespace vellumark::project
