// Zip archives of a directory's contents, and unpacking them without trusting their entries.
#pragma once
#include <filesystem>

namespace vellumark::cloud {

// Packs every file and directory below `directory` (names relative to it, "/" between
// components, deflate) into `archive`, replacing an existing file. Throws VellumarkError.
void pack_directory(const std::filesystem::path& directory, const std::filesystem::path& archive);

// Unpacks `archive` into `directory`, which must exist. Only plain files and directories whose
// names stay inside `directory` are written: absolute names, ".." components, links and devices
// are skipped. Throws VellumarkError when the file is not a readable zip archive.
void unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& directory);

} // namespace vellumark::cloud
