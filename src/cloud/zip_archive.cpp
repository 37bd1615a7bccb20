/*
 * Builds and unpacks zip archives with libzip and treats every entry of an incoming archive as
 * untrusted. pack_directory walks the directory first, then adds each directory and regular file
 * under its relative name; the archive is written only on zip_close. check_archive and
 * unpack_archive share check_declared, which refuses archives by entry count and declared sizes.
 * unpack_archive then filters each entry through safe_name and plain_entry, creates its
 * directories with make_directories_inside and streams it through extract_file, whose Budget
 * counts the bytes actually read. Each unpacked file goes through IncomingFile, so it appears
 * under its final name only when whole.
 */
#include "cloud/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/atomic_file.hpp"
#include "foundation/error.hpp"

namespace vellumark::cloud {
namespace {

namespace fs = std::filesystem;
using foundation::VellumarkError;

// zip_discard frees an archive without writing what it holds, so a handle dropped by an exception
// leaves no output.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

// Deleter for an entry opened with zip_fopen_index.
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Turns a zip_open error code into text; the zip_error_t must be finalised after use.
std::string open_error(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// A null result throws with the path and the code's message, so callers only ever get a live
// handle.
Archive open_archive(const fs::path& path, int flags) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &code);
  if (archive == nullptr) {
    throw VellumarkError("Cannot open zip archive " + path.string() + ": " + open_error(code));
  }
  return Archive(archive);
}

// A name that, joined to the target directory, stays inside it.
bool safe_name(const std::string& name) {
  // Empty and absolute names are refused outright: "/etc/x" fails here.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) {
    return false;
  }
  // Any ".." component refuses the name, even "a/../b", which would stay inside.
  for (const auto& part : fs::path(name)) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

// Archives made on Unix carry the file type in the external attributes; anything but a plain
// file or directory (links above all) is never recreated.
bool plain_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // An entry whose attributes cannot be read is skipped rather than guessed.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return false;
  }
  // Other systems' attributes carry no Unix file type, so their entries count as plain.
  if (system != ZIP_OPSYS_UNIX) {
    return true;
  }
  // The Unix mode sits in the upper 16 bits; a type of 0 means none was recorded and is accepted.
  mode_t type = (attributes >> 16) & S_IFMT;
  return type == 0 || type == S_IFREG || type == S_IFDIR;
}

// Creates the directories of `relative` below `directory` one by one; false when one of them is
// a link or not a directory, since following it could write anywhere.
bool make_directories_inside(const fs::path& directory, const fs::path& relative) {
  fs::path at = directory;
  for (const auto& part : relative) {
    at /= part;
    struct stat info {};
    // lstat, not stat: an existing link at any component fails the check instead of being
    // followed.
    if (::lstat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) {
        return false;
      }
      continue;
    }
    // EEXIST is tolerated since the component may appear between lstat and mkdir; any other error
    // throws.
    if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) {
      throw fs::filesystem_error("cannot create", at,
                                 std::error_code(errno, std::generic_category()));
    }
  }
  return true;
}

// Counts what the archive really expands to: the sizes it declares may lie.
struct Budget {
  // Held by reference: the limits must outlive the Budget.
  const UnpackLimits& limits;
  std::uint64_t total = 0;

  // entry_bytes is what this entry gave so far and `more` the new chunk: with max_entry_bytes at 1
  // GiB, 1 GiB already written plus a 64 KiB chunk throws.
  void take(std::uint64_t entry_bytes, std::uint64_t more, const std::string& name) {
    if (entry_bytes + more > limits.max_entry_bytes) {
      throw VellumarkError("The zip archive's entry " + name + " is larger than " +
                           std::to_string(limits.max_entry_bytes) + " bytes");
    }
    // The total spans all entries of one Budget.
    total += more;
    if (total > limits.max_total_bytes) {
      throw VellumarkError("The zip archive unpacks to more than " +
                           std::to_string(limits.max_total_bytes) + " bytes");
    }
  }
};

// Refuses an archive beyond the limits by what its directory declares, before anything is
// written.
void check_declared(zip_t* archive, zip_int64_t count, const UnpackLimits& limits) {
  // The entry count is judged before any entry is looked at.
  if (static_cast<std::uint64_t>(count) > limits.max_entries) {
    throw VellumarkError("The zip archive has " + std::to_string(count) + " entries; at most " +
                         std::to_string(limits.max_entries) + " are accepted");
  }
  // Passing 0 as entry_bytes makes each declared size count alone against max_entry_bytes while
  // the total accumulates.
  Budget declared{limits};
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Entries whose stat fails or lacks a size add nothing here; extract_file's Budget still
    // counts their real bytes.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0) {
      // A nameless entry is reported by its index, as "#3".
      declared.take(0, stat.size, stat.name != nullptr ? stat.name : "#" + std::to_string(i));
    }
  }
}

void extract_file(zip_t* archive, zip_uint64_t index, const std::string& name, const fs::path& to,
                  Budget& budget) {
  // Opened before the IncomingFile exists, so an unreadable entry leaves no temporary file.
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, index, 0));
  if (!file) {
    throw VellumarkError("Cannot read " + name + " from the zip archive: " + zip_strerror(archive));
  }
  // The temporary file sits in the destination's own directory, so the commit is normally a
  // rename.
  IncomingFile out(to.parent_path(), to.filename().string());
  // Each 64 KiB chunk is checked against the Budget before it is written, so no byte beyond a
  // limit reaches the disk.
  std::vector<char> buffer(1 << 16);
  std::uint64_t written = 0;
  zip_int64_t n;
  while ((n = zip_fread(file.get(), buffer.data(), buffer.size())) > 0) {
    budget.take(written, static_cast<std::uint64_t>(n), name);
    written += static_cast<std::uint64_t>(n);
    foundation::write_all(out.fd(), std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                          to);
  }
  // A read error throws; the IncomingFile destructor then removes the partial file.
  if (n < 0) {
    throw VellumarkError("Cannot read " + name +
                         " from the zip archive: " + zip_file_strerror(file.get()));
  }
  // Only a fully read entry replaces its namesake.
  out.commit_as(to);
}

} // namespace

IncomingFile::IncomingFile(const fs::path& dir, const std::string& base) {
  std::random_device random;
  // Up to 100 random names; O_EXCL makes any existing name, file or link, fail with EEXIST and
  // leads to another try.
  for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
    char suffix[32];
    // Eight hex digits from one draw: base "artifacts.zip" gives
    // ".artifacts.zip.incoming-1a2b3c4d".
    std::snprintf(suffix, sizeof suffix, ".incoming-%08x", random());
    name_ = (dir / ("." + base + suffix)).string();
    fd_.reset(::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // Any error other than a name clash is final.
    if (!fd_ && errno != EEXIST) {
      throw fs::filesystem_error("cannot write into", dir,
                                 std::error_code(errno, std::generic_category()));
    }
  }
  // All 100 names were taken; reported as file_exists.
  if (!fd_) {
    throw fs::filesystem_error("cannot write into", dir,
                               std::make_error_code(std::errc::file_exists));
  }
}

IncomingFile::~IncomingFile() {
  // The descriptor closes first; commit_as clears name_, so only an uncommitted file is unlinked.
  fd_.reset();
  if (!name_.empty()) {
    ::unlink(name_.c_str());
  }
}

void IncomingFile::commit_as(const fs::path& to) {
  const auto fail = [&to](int error) {
    throw fs::filesystem_error("cannot write", to, std::error_code(error, std::generic_category()));
  };
  // Checked before the rename, since a failed close can mean the bytes never arrived.
  if (const int error = fd_.close(); error != 0) {
    fail(error);
  }
  if (::rename(name_.c_str(), to.c_str()) != 0) {
    // Across file systems rename fails with EXDEV; the bytes are then copied over `to` and the
    // temporary file removed.
    if (errno != EXDEV) {
      fail(errno);
    }
    fs::copy_file(name_, to, fs::copy_options::overwrite_existing);
    ::unlink(name_.c_str());
  }
  // An empty name_ marks the file committed for the destructor.
  name_.clear();
}

std::vector<std::string> pack_directory(const fs::path& directory, const fs::path& archive) {
  // Walking first makes a missing directory the file system's error, before any file is made.
  std::vector<fs::directory_entry> entries(fs::recursive_directory_iterator(directory), {});
  // ZIP_TRUNCATE drops an earlier archive's entries; nothing is written before zip_close.
  Archive zip = open_archive(archive, ZIP_CREATE | ZIP_TRUNCATE);
  std::vector<std::string> skipped;
  for (const auto& entry : entries) {
    // Relative to `directory` with '/' separators: directory/run/a.json becomes "run/a.json".
    std::string name = entry.path().lexically_relative(directory).generic_string();
    zip_int64_t index;
    // The entry itself, not what a link points to: a link may lead anywhere on the machine.
    const fs::file_status own = entry.symlink_status();
    if (fs::is_directory(own)) {
      index = zip_dir_add(zip.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
    } else if (fs::is_regular_file(own)) {
      // The whole file from offset 0, which libzip reads when the archive is closed.
      zip_source_t* source = zip_source_file(zip.get(), entry.path().c_str(), 0, -1);
      index = source == nullptr ? -1
                                : zip_file_add(zip.get(), name.c_str(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // A source that failed to be added still belongs to the caller and is freed here.
      if (index < 0 && source != nullptr) {
        zip_source_free(source);
      }
      if (index >= 0) {
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
      }
    } else {
      // Links and special files are only reported to the caller.
      skipped.push_back(name);
      continue;
    }
    if (index < 0) {
      throw VellumarkError("Cannot add " + name + " to " + archive.string() + ": " +
                           zip_strerror(zip.get()));
    }
  }
  // zip_close writes the archive; when it fails the handle stays open and the unique_ptr discards
  // it.
  if (zip_close(zip.get()) != 0) {
    throw VellumarkError("Cannot write " + archive.string() + ": " + zip_strerror(zip.get()));
  }
  (void)zip.release(); // closed: nothing left to discard
  return skipped;
}

void check_archive(const fs::path& archive, const UnpackLimits& limits) {
  // Only the declared directory is read; nothing is extracted.
  Archive zip = open_archive(archive, ZIP_RDONLY);
  check_declared(zip.get(), zip_get_num_entries(zip.get(), 0), limits);
}

void unpack_archive(const fs::path& archive, const fs::path& directory,
                    const UnpackLimits& limits) {
  Archive zip = open_archive(archive, ZIP_RDONLY);
  // The same count bounds check_declared and the loop below.
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  check_declared(zip.get(), count, limits);
  // Normalised once so each entry's destination can be compared against it.
  const fs::path own_archive = fs::absolute(archive).lexically_normal();
  // A fresh Budget counts real bytes from zero, apart from the declared totals.
  Budget budget{limits};
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    // The raw name bytes, so the checks below see exactly what is joined to the path.
    const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) {
      continue;
    }
    std::string name = raw;
    if (!safe_name(name) || !plain_entry(zip.get(), index)) {
      continue;
    }
    // relative_path drops any root; safe_name has already refused a leading '/'.
    const fs::path relative = fs::path(name).relative_path();
    const fs::path to = directory / relative;
    if (fs::absolute(to).lexically_normal() == own_archive) {
      continue; // the archive being read is not replaced halfway through
    }
    // A trailing '/' marks a directory entry: "run/" only creates run, while "run/a.json" creates
    // run and then extracts a.json.
    if (name.back() == '/') {
      make_directories_inside(directory, relative);
    } else if (make_directories_inside(directory, relative.parent_path())) {
      extract_file(zip.get(), index, name, to, budget);
    }
  }
}

} // namespace vellumark::cloud
