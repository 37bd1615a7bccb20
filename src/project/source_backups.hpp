// What a source patch leaves on disk beside a patched module file (the backup of its text and the
// copy of what the patcher wrote), writing a file back from them, and the repair of files that a
// killed patcher left patched.
#pragma once
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "project/source_patch.hpp"

namespace vellumark::project {

std::string backup_path_for(const std::string& source_path);
// The text that a patcher left in the file, kept beside it while the file is patched.
std::string patched_copy_path_for(const std::string& source_path);

std::optional<struct timespec> modification_time(const std::string& path);
// Writes `text` atomically, then gives the file the modification time `when` when there is one.
void write_preserving_time(const std::string& path, const std::string& text,
                           const std::optional<struct timespec>& when);
void write_patched_copy(const std::string& path, const std::string& changed);
// Writes the recorded text back with its backup's modification time and drops the backup; a
// file that no longer exists is passed over.
void write_back(const RestoreEntry& entry);

// Puts back a source file that a killed process left patched: when its backup exists, the
// backup's text replaces the file, unless the file is gone or no longer holds the text that the
// patcher left (a reinstall replaced it); either way the backup is dropped. Callers hold the
// file's patch lock. Answers whether it wrote the file.
bool repair_from_backup(const std::string& source_path);

std::string backup_path_for(const std::string& source_path);
// The text that a patcher left in the file, kept beside it while the file is patched.
std::string patched_copy_path_for(const std::string& source_path);

// Puts back the files of the modules' packages ((module, path) pairs) that a killed patcher left
// patched. A directory that this patcher has locked is its own to repair; any other only while
// no live patcher holds it, whose backups are no leftovers.
void repair_leftovers(const std::vector<std::pair<std::string, std::string>>& modules,
                      const std::set<std::string>& locked_dirs);

} // namespace vellumark::project
