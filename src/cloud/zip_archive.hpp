// Zip archives of a directory's contents, and unpacking them without trusting their entries.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/unique_fd.hpp"

namespace vellumark::cloud {

// A new file in `dir`, beside the file it will replace, that nobody can have prepared: created
// exclusively, never through a link, with the mode a new file gets. Removed unless committed.
class IncomingFile {
public:
  IncomingFile(const std::filesystem::path& dir, const std::string& base);
  ~IncomingFile();
  IncomingFile(const IncomingFile&) = delete;
  IncomingFile& operator=(const IncomingFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  // Closes the file and renames it over `to` (copies it there across file systems).
  void commit_as(const std::filesystem::path& to);

private:
  std::string name_;
  foundation::UniqueFd fd_;
};

// Packs every regular file and directory below `directory` (names relative to it, "/" between
// components, deflate) into `archive`, replacing an existing file. Symbolic links and other
// special files are not packed, so nothing outside the directory travels; their names are
// returned. Throws VellumarkError.
std::vector<std::string> pack_directory(const std::filesystem::path& directory,
                                        const std::filesystem::path& archive);

// What an archive may expand to: a small download can hold gigabytes once unpacked.
struct UnpackLimits {
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_entry_bytes = std::uint64_t{1} << 30;
  std::uint64_t max_total_bytes = std::uint64_t{4} << 30;
};

// Throws as unpack_archive would for a file that is no readable zip archive or that declares
// more than `limits`; writes nothing.
void check_archive(const std::filesystem::path& archive, const UnpackLimits& limits = {});

// Unpacks `archive` into `directory`, which must exist; files of the directory that the archive
// does not hold stay, and each unpacked file replaces its namesake whole (written beside it,
// then renamed). Only plain files and directories whose names stay inside `directory` are
// written: absolute names, ".." components, links, devices, paths through a link already in the
// directory and an entry that would replace `archive` itself are skipped. Throws VellumarkError
// when the file is not a readable zip archive or goes beyond `limits` (checked on the sizes it
// declares before anything is written, and on the bytes it really holds while unpacking).
void unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& directory,
                    const UnpackLimits& limits = {});

} // namespace vellumark::cloud
