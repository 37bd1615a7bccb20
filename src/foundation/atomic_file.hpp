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
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           mode_t mode);

// Reads a whole file; std::filesystem::filesystem_error when it cannot be opened or read.
std::string read_file(const std::filesystem::path& path);

} // namespace vellumark::foundation
