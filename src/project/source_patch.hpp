// Temporary text replacements in the source files of dbt's installed package, for running one
// project operation against a changed dbt in a child process.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/process.hpp"
#include "foundation/termination_hold.hpp"
#include "project/project.hpp"

namespace vellumark::project {

// (old text, new text), applied in order, each to the text the previous one left.
using ReplacementPairs = std::vector<std::pair<std::string, std::string>>;
// ModulePatchTable (project.hpp): dotted module name -> its replacement pairs, in table order.

struct RestoreEntry {
  std::string module;
  std::string path;
  std::string original_text;
};
// Only the modules whose file was written, in table order.
using RestoreRecord = std::vector<RestoreEntry>;

// Loads a module by its dotted name and answers the path of its source file, or nothing when
// the module has none. A module that cannot be loaded throws.
using ModuleLocator = std::function<std::optional<std::string>(const std::string& module)>;

extern const std::string prevent_skipping_on_error_from;
extern const std::string prevent_skpping_on_error_to;
// Stops dbt from skipping the nodes downstream of a failed node.
const ModulePatchTable& PREVENT_SKIPPING_ON_ERROR();

// Every pair applied to `text` in order, by plain text comparison.
std::string apply_replacements(std::string text, const ReplacementPairs& pairs);

// Rewrites the source file of every module of the table and answers what to write back.
// Every module is located before any file is touched. Each file gets a backup beside it
// (".vellumark-backup") before it is replaced; the replacement is atomic. It takes no lock:
// where another process may patch too, SourcePatchScope patches instead.
RestoreRecord fix_imports(const ModulePatchTable& module_dict, const ModuleLocator& locate);

// Writes each recorded text back (atomically, with the file's earlier modification time) and
// drops its backup; a recorded file that no longer exists is passed over.
void reverse_fix_imports(const RestoreRecord& reverse_helper);

// Puts back a source file that a killed process left patched: when its backup exists, the
// backup's text replaces the file, unless the file is gone or no longer holds the text that the
// patcher left (a reinstall replaced it); either way the backup is dropped. Callers hold the
// file's patch lock. Answers whether it wrote the file.
bool repair_from_backup(const std::string& source_path);

std::string backup_path_for(const std::string& source_path);
// The text that a patcher left in the file, kept beside it while the file is patched.
std::string patched_copy_path_for(const std::string& source_path);

// Patches the table's modules for the life of the object and writes them back when it ends.
// Other processes patching a file of the same directory wait for it (an exclusive lock on the
// directory). Backups left by a killed patcher anywhere in the patched modules' packages are
// applied first, except in directories that a live patcher holds. SIGINT and SIGTERM are held
// back while the files are patched and take effect once the files are back.
class SourcePatchScope {
public:
  SourcePatchScope(const ModulePatchTable& module_dict, const ModuleLocator& locate);
  ~SourcePatchScope();
  SourcePatchScope(const SourcePatchScope&) = delete;
  SourcePatchScope& operator=(const SourcePatchScope&) = delete;

  const RestoreRecord& record() const { return record_; }

  // A SIGINT or SIGTERM that arrived while the files were patched (0 when none): taken now,
  // delivered again when the scope ends.
  int take_held_signal();

  // In a forked child: closes the child's copies of the lock descriptors.
  void drop_inherited_locks() noexcept;

  // Writes the files back now; the destructor then has nothing left to do. Throws what the
  // write-back throws.
  void restore();

private:
  std::vector<int> lock_fds_;
  RestoreRecord record_;
  bool restored_ = false;
  std::optional<foundation::TerminationHold> hold_;
  void release() noexcept;
};

// Runs `body` in a forked child process in a process group of its own, with its standard
// output and standard error captured; the result holds those texts and its exit status. The
// child ends with status 0 when `body` returns and 1, its error's text on standard error, when
// it throws. A signal held back by `scope` is passed
// on to the child's group (and SIGKILL follows when the group outlives it by 10 s).
foundation::ProcessResult run_in_child(const std::function<void()>& body, SourcePatchScope& scope);

// A project method as the child runs it: its arguments are bound into the callable.
using ProjectMethod = std::function<void(DBTProject&)>;

// The wrapper that patch_module_temporarily makes for one method.
class ModuleWrappedMethod {
public:
  ModuleWrappedMethod(DialectModulePatchMap dialect_module_dict, ProjectMethod method)
      : dialect_module_dict_(std::move(dialect_module_dict)), method_(std::move(method)) {}
  // A wrapper around another wrapper: without patches for the dialect the inner wrapper runs
  // (and may patch); with patches the child runs the innermost method.
  ModuleWrappedMethod(DialectModulePatchMap dialect_module_dict, const ModuleWrappedMethod& inner)
      : dialect_module_dict_(std::move(dialect_module_dict)), method_(inner.method_),
        inner_(std::make_shared<const ModuleWrappedMethod>(inner)) {}

  // For a dialect without patches the wrapped operation runs here and the answer is its own
  // (nullopt for a plain method). Otherwise
  // the table's modules are patched, a child process builds its own project model from the
  // constructor values of `self` (so its dbt is loaded from the patched files) and runs the
  // method on it, the files are written back, and the answer is the child's texts and exit
  // status. An error of the method in the child shows only in those; an error writing the
  // files back takes the place of the answer or of the error already on its way.
  std::optional<foundation::ProcessResult> operator()(DBTProject& self) const;

  // The method itself, under however many wrappers: the child runs it with none of them.
  const ProjectMethod& wrapped() const { return method_; }

private:
  DialectModulePatchMap dialect_module_dict_;
  ProjectMethod method_;
  std::shared_ptr<const ModuleWrappedMethod> inner_;
};

// The wrapping operation made by DBTProject::patch_module_temporarily.
class ModulePatcher {
public:
  explicit ModulePatcher(DialectModulePatchMap dialect_module_dict)
      : dialect_module_dict_(std::move(dialect_module_dict)) {}

  ModuleWrappedMethod operator()(ProjectMethod method) const {
    return {dialect_module_dict_, std::move(method)};
  }
  ModuleWrappedMethod operator()(const ModuleWrappedMethod& wrapper) const {
    return {dialect_module_dict_, wrapper};
  }

private:
  DialectModulePatchMap dialect_module_dict_;
};

} // namespace vellumark::project
