#include "project/source_patch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "foundation/atomic_file.hpp"

namespace vellumark::project {

namespace fs = std::filesystem;

const std::string prevent_skipping_on_error_from =
    "\n"
    "            if runner.node.unique_id in self._skipped_children:\n"
    "                cause = self._skipped_children.pop(runner.node.unique_id)\n"
    "                runner.do_skip(cause=cause)\n";

const std::string prevent_skpping_on_error_to =
    "\n"
    "            # if runner.node.unique_id in self._skipped_children:\n"
    "            #     cause = self._skipped_children.pop(runner.node.unique_id)\n"
    "            #     runner.do_skip(cause=cause)\n";

const ModulePatchTable& PREVENT_SKIPPING_ON_ERROR() {
  static const ModulePatchTable table = {
      {"dbt.task.runnable", {{prevent_skipping_on_error_from, prevent_skpping_on_error_to}}}};
  return table;
}

std::string apply_replacements(std::string text, const ReplacementPairs& pairs) {
  for (const auto& [old_text, new_text] : pairs) {
    if (old_text.empty())
      continue; // nothing to find; an empty pattern would loop forever
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(old_text); at != std::string::npos;
         at = text.find(old_text, from)) {
      out.append(text, from, at - from);
      out += new_text;
      from = at + old_text.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

namespace {
constexpr std::string_view BACKUP_SUFFIX = ".vellumark-backup";
} // namespace

std::string backup_path_for(const std::string& source_path) {
  return source_path + std::string(BACKUP_SUFFIX);
}

std::string patched_copy_path_for(const std::string& source_path) {
  return source_path + ".vellumark-patched";
}

namespace {

std::error_code errno_code() {
  return {errno, std::generic_category()};
}

std::optional<struct timespec> modification_time(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return st.st_mtim;
}

// Python trusts a cached bytecode file while the source's size and modification time match
// it, so a file that gets its old text back also gets its old time back.
void set_modification_time(const std::string& path, const struct timespec& when) {
  struct timespec times[2] = {{0, UTIME_OMIT}, when};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw fs::filesystem_error("cannot set the modification time", path, errno_code());
  }
}

void write_preserving_time(const std::string& path, const std::string& text,
                           const std::optional<struct timespec>& when) {
  foundation::write_file_atomically(path, text);
  if (when)
    set_modification_time(path, *when);
}

void drop_backup(const std::string& source_path) {
  std::error_code ec;
  fs::remove(backup_path_for(source_path), ec);
  fs::remove(patched_copy_path_for(source_path), ec);
}

void write_back(const RestoreEntry& entry) {
  std::error_code ec;
  if (!fs::exists(entry.path, ec)) {
    drop_backup(entry.path);
    return;
  }
  const std::string backup = backup_path_for(entry.path);
  write_preserving_time(entry.path, entry.original_text, modification_time(backup));
  drop_backup(entry.path);
}

// The file's text as this patcher is about to leave it: a later repair writes the backup back
// only over exactly this text, never over a file that something else has replaced since.
void write_patched_copy(const std::string& path, const std::string& changed) {
  foundation::write_file_atomically(patched_copy_path_for(path), changed);
}

struct LocatedModule {
  const std::string* name;
  const ReplacementPairs* pairs;
  std::optional<std::string> path;
};

std::vector<LocatedModule> locate_all(const ModulePatchTable& module_dict,
                                      const ModuleLocator& locate) {
  std::vector<LocatedModule> located;
  for (const auto& [name, pairs] : module_dict)
    located.push_back({&name, &pairs, locate(name)});
  return located;
}

RestoreRecord patch_located(const std::vector<LocatedModule>& modules) {
  RestoreRecord record;
  // A file named twice in one table (a repeated module, or two names of one file) is patched
  // on from its changed text, and keeps its one backup of the text it had before this call.
  std::map<std::string, std::string> changed_texts;
  try {
    for (const auto& module : modules) {
      if (!module.path)
        continue;
      const std::string& path = *module.path;
      if (const auto seen = changed_texts.find(path); seen != changed_texts.end()) {
        const std::string& original =
            std::find_if(record.begin(), record.end(), [&](const RestoreEntry& entry) {
              return entry.path == path;
            })->original_text;
        seen->second = apply_replacements(seen->second, *module.pairs);
        record.push_back({*module.name, path, original});
        write_patched_copy(path, seen->second);
        foundation::write_file_atomically(path, seen->second);
        continue;
      }
      const std::string original = foundation::read_file(path);
      const std::string changed = apply_replacements(original, *module.pairs);
      const auto when = modification_time(path);
      // The backup exists before the file changes, so a patcher killed at any point leaves
      // enough behind to put the file right.
      write_preserving_time(backup_path_for(path), original, when);
      record.push_back({*module.name, path, original});
      changed_texts[path] = changed;
      write_patched_copy(path, changed);
      foundation::write_file_atomically(path, changed);
    }
  } catch (...) {
    // Files already written get their text back before the error goes on.
    std::set<std::string> written;
    for (auto it = record.rbegin(); it != record.rend(); ++it) {
      if (!written.insert(it->path).second)
        continue;
      try {
        write_back(*it);
      } catch (...) {
      }
    }
    throw;
  }
  return record;
}

} // namespace

RestoreRecord fix_imports(const ModulePatchTable& module_dict, const ModuleLocator& locate) {
  return patch_located(locate_all(module_dict, locate));
}

void reverse_fix_imports(const RestoreRecord& reverse_helper) {
  std::exception_ptr first_error;
  std::set<std::string> written;
  for (const auto& entry : reverse_helper) {
    // A file recorded twice gets its text (and time, from its backup) back once.
    if (!written.insert(entry.path).second)
      continue;
    try {
      write_back(entry);
    } catch (...) {
      if (!first_error)
        first_error = std::current_exception();
    }
  }
  if (first_error)
    std::rethrow_exception(first_error);
}

bool repair_from_backup(const std::string& source_path) {
  const std::string backup = backup_path_for(source_path);
  std::error_code ec;
  if (!fs::exists(backup, ec))
    return false;
  const std::string original = foundation::read_file(backup);
  std::optional<std::string> current;
  if (fs::exists(source_path, ec))
    current = foundation::read_file(source_path);
  std::optional<std::string> left_patched;
  if (fs::exists(patched_copy_path_for(source_path), ec))
    left_patched = foundation::read_file(patched_copy_path_for(source_path));
  // A file that is gone, or that a reinstall replaced, is no longer the patcher's to put back.
  const bool replaced_since = !current || (left_patched && *current != *left_patched);
  if (replaced_since || *current == original) {
    drop_backup(source_path);
    return false;
  }
  write_preserving_time(source_path, original, modification_time(backup));
  drop_backup(source_path);
  return true;
}

namespace {

// Where a killed patcher of another module of the same package may have left its backups: the
// package's top directory, from the module's dotted name; only the module's own directory when
// the layout does not follow the name.
struct SweepArea {
  fs::path dir;
  bool recursive;
};

SweepArea sweep_area(const std::string& module, const std::string& source_path) {
  const fs::path file(source_path);
  const fs::path own_dir = file.parent_path();
  const auto parts = static_cast<long>(std::count(module.begin(), module.end(), '.')) + 1;
  const long levels = parts - (file.stem() == "__init__" ? 1 : 2);
  if (levels < 0)
    return {own_dir, false};
  fs::path top = own_dir;
  for (long i = 0; i < levels; ++i)
    top = top.parent_path();
  if (top.filename() != module.substr(0, module.find('.')))
    return {own_dir, false};
  return {top, true};
}

std::vector<fs::path> backups_in(const SweepArea& area) {
  std::vector<fs::path> found;
  std::error_code ec;
  const auto consider = [&found](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    std::error_code type_error;
    if (name.size() > BACKUP_SUFFIX.size() && name.ends_with(BACKUP_SUFFIX) &&
        entry.is_regular_file(type_error)) {
      found.push_back(entry.path());
    }
  };
  if (area.recursive) {
    fs::recursive_directory_iterator it(area.dir, fs::directory_options::skip_permission_denied,
                                        ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      consider(*it);
  } else {
    fs::directory_iterator it(area.dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
      consider(*it);
  }
  return found;
}

// Puts back the files of the modules' packages that a killed patcher left patched. A directory
// that this patcher has locked is its own to repair; any other only while no live patcher holds
// it, whose backups are no leftovers.
void repair_leftovers(const std::vector<std::pair<std::string, std::string>>& modules,
                      const std::set<std::string>& locked_dirs) {
  std::set<fs::path> swept;
  for (const auto& [module, path] : modules) {
    const SweepArea area = sweep_area(module, path);
    if (!swept.insert(area.dir).second)
      continue;
    for (const auto& backup : backups_in(area)) {
      const std::string text = backup.string();
      const std::string source = text.substr(0, text.size() - BACKUP_SUFFIX.size());
      const std::string dir = backup.parent_path().string();
      try {
        if (locked_dirs.count(dir)) {
          repair_from_backup(source);
          continue;
        }
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
          continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
          repair_from_backup(source);
        ::close(fd);
      } catch (...) {
        // Not this patch's file: it stays for a later patcher to repair.
      }
    }
  }
}

} // namespace

// --- SourcePatchScope ---------------------------------------------------------------------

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
      const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0)
        throw fs::filesystem_error("cannot open for locking", directory, errno_code());
      lock_fds_.push_back(fd);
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
  for (int fd : lock_fds_)
    ::close(fd);
  lock_fds_.clear();
}

void SourcePatchScope::release() noexcept {
  for (auto it = lock_fds_.rbegin(); it != lock_fds_.rend(); ++it)
    ::close(*it);
  lock_fds_.clear();
  hold_.reset();
}

} // namespace vellumark::project

// --- child run ----------------------------------------------------------------------------

namespace vellumark::project {

namespace {

void drain(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ::close(fd);
    fd = -1;
  }
}

[[noreturn]] void child_main(const std::function<void()>& body, int out_fd, int err_fd,
                             const sigset_t& mask, SourcePatchScope& scope) {
  ::setpgid(0, 0);
  scope.drop_inherited_locks();
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  ::close(out_fd);
  ::close(err_fd);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  int status = 0;
  try {
    body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  } catch (...) {
    std::fprintf(stderr, "unknown error\n");
    status = 1;
  }
  std::fflush(nullptr);
  // No destructors of the parent's objects may run here: they belong to the parent.
  ::_exit(status);
}

} // namespace

foundation::ProcessResult run_in_child(const std::function<void()>& body, SourcePatchScope& scope) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::system_error(errno_code(), "pipe");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw std::system_error(errno_code(), "pipe");
  }
  std::fflush(nullptr);
  sigset_t unblocked;
  pthread_sigmask(SIG_SETMASK, nullptr, &unblocked);
  sigset_t child_mask = unblocked;
  sigdelset(&child_mask, SIGINT);
  sigdelset(&child_mask, SIGTERM);

  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      ::close(fd);
    throw std::system_error(errno_code(), "fork");
  }
  if (pid == 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    child_main(body, out_pipe[1], err_pipe[1], child_mask, scope);
  }
  ::setpgid(pid, pid); // also from this side, so the group exists before any signal is sent
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  foundation::ProcessResult result;
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.stdout_text, &result.stderr_text};
  int forwarded = 0;
  auto forwarded_at = std::chrono::steady_clock::time_point::max();
  int status = 0;
  bool ended = false;
  auto drain_deadline = std::chrono::steady_clock::time_point::max();
  for (;;) {
    struct pollfd polled[2];
    int which[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) {
        polled[count] = {fds[i], POLLIN, 0};
        which[count++] = i;
      }
    }
    if (count > 0) {
      const int ready = ::poll(polled, count, 100);
      for (nfds_t k = 0; ready > 0 && k < count; ++k) {
        if (polled[k].revents != 0)
          drain(fds[which[k]], *sinks[which[k]]);
      }
    } else if (!ended) {
      ::usleep(50'000);
    }
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      // Whatever the child started may hold the pipes a little longer.
      drain_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    }
    if (ended) {
      if (fds[0] < 0 && fds[1] < 0)
        break;
      if (std::chrono::steady_clock::now() > drain_deadline) {
        ::kill(-pid, SIGKILL);
        for (int& fd : fds) {
          if (fd >= 0)
            ::close(fd);
          fd = -1;
        }
        break;
      }
      continue;
    }
    if (const int sig = scope.take_held_signal(); sig != 0 && forwarded == 0) {
      forwarded = sig;
      forwarded_at = std::chrono::steady_clock::now();
      ::kill(-pid, sig);
    } else if (forwarded != 0 &&
               std::chrono::steady_clock::now() - forwarded_at > std::chrono::seconds(10)) {
      ::kill(-pid, SIGKILL);
      forwarded_at = std::chrono::steady_clock::time_point::max();
    }
  }
  result.returncode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

} // namespace vellumark::project

// --- patch_module_temporarily -------------------------------------------------------------

namespace vellumark::project {

ModulePatcher DBTProject::patch_module_temporarily(DialectModulePatchMap dialect_module_dict) {
  return ModulePatcher(std::move(dialect_module_dict));
}

std::optional<foundation::ProcessResult> ModuleWrappedMethod::operator()(DBTProject& self) const {
  const auto found = dialect_module_dict_.find(self.dialect);
  if (found == dialect_module_dict_.end() || found->second.empty()) {
    if (inner_)
      return (*inner_)(self);
    method_(self);
    return std::nullopt;
  }
  SourcePatchScope scope(found->second, [&self](const std::string& module) {
    return self.bridge().module_source(module);
  });
  // What the child needs, copied before the fork: the child never touches `self`, whose bridge
  // belongs to this process.
  const std::string root = self.dbt_root_path;
  const foundation::DBTDialect dialect = self.dialect;
  const foundation::DBTVersion version = self.version;
  const std::optional<std::string> target = self.target_path;
  const std::optional<std::string> deferral = self.deferral_target_path;
  const ProjectMethod& method = method_;
  foundation::ProcessResult result;
  try {
    result = run_in_child(
        [&] {
          self.abandon_bridge();
          DBTProject child(root, dialect, version, target, deferral);
          method(child);
        },
        scope);
  } catch (...) {
    scope.restore(); // a failed write-back replaces the error on its way
    throw;
  }
  scope.restore();
  return result;
}

} // namespace vellumark::project
