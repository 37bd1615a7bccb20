// JSON artifact files (manifest.json, catalog.json, run_results.json, ...).
#pragma once
#include <filesystem>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// Reads and parses the whole file. A missing or unreadable file throws
// std::filesystem::filesystem_error (code no_such_file_or_directory when missing); bad JSON
// throws JsonParseError, its message naming the file. Text that a writer tore (the file changed
// while it was read: dbt rewrites its artifacts in place) is read again once the writer is done;
// only a file that stays broken for a while is reported (so that costs a second or two).
Json load_json_file(const std::filesystem::path& path);

// Writes the compact form (no spaces, keys in order, raw UTF-8, no trailing newline) atomically,
// keeping an existing file's mode; a failed write leaves the old file untouched. A text that is
// not UTF-8 throws JsonEncodeError before the file is touched.
void save_json_file(const std::filesystem::path& path, const Json& contents);

} // namespace vellumark::foundation
