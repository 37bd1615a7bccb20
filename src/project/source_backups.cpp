#include "project/source_backups.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/atomic_file.hpp"
#include "foundation/unique_fd.hpp"

namespace vellumark::project {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BACKUP_SUFFIX = ".vellumark-backup";

// Python trusts a cached bytecode file while the source's size and modification time match
// it, so a file that gets its old text back also gets its old time back.
void set_modification_time(const std::string& path, const struct timespec& when) {
  struct timespec times[2] = {{0, UTIME_OMIT}, when};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw fs::filesystem_error("cannot set the modification time", path,
                               std::error_code(errno, std::generic_category()));
  }
}

void drop_backup(const std::string& source_path) {
  std::error_code ec;
  fs::remove(backup_path_for(source_path), ec);
  fs::remove(patched_copy_path_for(source_path), ec);
}

} // namespace

std::string backup_path_for(const std::string& source_path) {
  return source_path + std::string(BACKUP_SUFFIX);
}

std::string patched_copy_path_for(const std::string& source_path) {
  return source_path + ".vellumark-patched";
}

std::optional<struct timespec> modification_time(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return st.st_mtim;
}

void write_preserving_time(const std::string& path, const std::string& text,
                           const std::optional<struct timespec>& when) {
  foundation::write_file_atomically(path, text);
  if (when)
    set_modification_time(path, *when);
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

} // namespace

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
        const foundation::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd)
          continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
          repair_from_backup(source);
      } catch (...) {
        // Not this patch's file: it stays for a later patcher to repair.
      }
    }
  }
}

} // namespace vellumark::project
