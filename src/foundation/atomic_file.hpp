// Replacing a file's contents so that readers see either the old or the new file, never a
// half-written one.
#pragma once
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace vellumark::foundation {

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. An existing file keeps its permission bits (a symbolic link is followed and its target
// replaced); a new file gets 0666 less the umask. On any failure the old file is left as it was,
// the temporary file is removed and std::filesystem::filesystem_error is thrown.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
// The same, with permission bits `mode` whatever the file had: for a file whose mode the caller
// decides (a backup never more open than its original, a file put back as it was).
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);
// The same, but a symbolic link at `path` is replaced, never followed: for files of this program's
// own (backups) at names beside a user's file, where another user may have planted a link.
void write_own_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode);

// Replaces the contents of the existing file `path` as an editor should. A file that is not
// writable (for its owner, group and others alike, or for the caller) is refused. The file keeps
// its mode, owner and group, and the same inode when it has other hard links or the folder takes
// no new files: then the new bytes are written in place, after the old ones have been saved to a
// backup that is removed once the new ones are on disk (and put back if writing fails). Else as
// write_file_atomically. Throws std::filesystem::filesystem_error; the file is then as it was.
void rewrite_file(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; std::filesystem::filesystem_error when it cannot be opened or read.
std::string read_file(const std::filesystem::path& path);

// Writes every byte to `fd`, retrying interrupted and short writes; throws naming `path`.
void write_all(int fd, std::string_view bytes, const std::filesystem::path& path);

} // namespace vellumark::foundation
