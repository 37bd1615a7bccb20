/*
 * Path helpers and the restore wrappers declared in the header. adjust_path expands "~", makes the
 * path absolute and resolves it on the text alone, and escape_path_for_os escapes a path for
 * single-quoted Jinja text. WorkingDirectoryScope records the previous directory and the count of
 * exceptions in flight, so its destructor throws only when no new exception is unwinding.
 * DirectoryBackup copies a tree to a timestamped sibling with copy_tree and copy_stat, and restore
 * replaces the tree with that copy. FileSnapshot keeps newline-normalised text and compares it on
 * restore, so an unchanged file is not rewritten.
 */
#include "foundation/files_and_directories.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "foundation/atomic_file.hpp"

namespace vellumark::foundation {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> home_of_current_user() {
  // HOME wins over the password database even when set to an empty string; "~" then expands to
  // "/".
  if (const char* home = std::getenv("HOME"))
    return std::string(home);
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return std::string(entry->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::string> home_of(const std::string& user) {
  if (const passwd* entry = getpwnam(user.c_str()); entry != nullptr && entry->pw_dir != nullptr) {
    return std::string(entry->pw_dir);
  }
  return std::nullopt;
}

std::string expand_user(const std::string& path) {
  if (path.empty() || path[0] != '~')
    return path;
  // The user name runs from after "~" to the first slash: "~bob/x" gives user "bob" and the
  // remainder "/x", while a bare "~" gives an empty user, meaning the current one.
  const std::size_t slash = path.find('/');
  const std::size_t end = slash == std::string::npos ? path.size() : slash;
  const std::string user = path.substr(1, end - 1);
  const auto home = user.empty() ? home_of_current_user() : home_of(user);
  if (!home)
    return path;
  std::string expanded = *home;
  // Trailing slashes are trimmed so the remainder's own slash is not doubled; a home of "/" trims
  // to empty, and the empty result is turned back into "/".
  while (!expanded.empty() && expanded.back() == '/')
    expanded.pop_back();
  expanded += path.substr(end);
  return expanded.empty() ? "/" : expanded;
}

// Absolute paths only: "." and empty components dropped, ".." takes one off (none at the root).
std::string normalise_absolute(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= bound runs one more pass for the text after the last slash; e.g. "/a/./b/../c" keeps a
  // and c and gives "/a/c".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      // ".." at the root is dropped, so "/../x" gives "/x".
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts)
    out += "/" + part;
  return out.empty() ? "/" : out;
}

std::uint64_t nanoseconds_since_epoch() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

[[noreturn]] void throw_errno(const std::string& what, const fs::path& path) {
  // errno is read here, directly after the failing call, before anything else can overwrite it.
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Permission bits and access and modification times of `from`, put on `to`.
void copy_stat(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0)
    throw_errno("stat", from);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0)
    throw_errno("chmod", to);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // Access time first, then modification time, as utimensat expects; flag 0 follows a symbolic
  // link at `to`.
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
    throw_errno("utimensat", to);
}

// Recursive copy that follows symbolic links; `to` must not exist.
void copy_tree(const fs::path& from, const fs::path& to) {
  // mkdir fails with EEXIST when `to` exists; it starts at 0700 and gets the source's mode from
  // copy_stat at the end.
  if (::mkdir(to.c_str(), 0700) != 0)
    throw_errno("mkdir", to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const fs::path target = to / entry.path().filename();
    // is_directory follows links, so a linked directory is copied as a whole tree rather than as a
    // link.
    if (fs::is_directory(entry.path())) {
      copy_tree(entry.path(), target);
    } else {
      fs::copy_file(entry.path(), target);
      copy_stat(entry.path(), target);
    }
  }
  // The directory's own times are set after its entries, since adding entries would change its
  // modification time again.
  copy_stat(from, to);
}

// Universal newlines, as a text-mode read gives them.
std::string normalise_line_ends(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both "\r\n" and a lone "\r" become "\n": "a\r\nb\rc" gives "a\nb\nc".
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  // Any error while checking counts as not existing.
  return fs::exists(path, ec);
}

} // namespace

std::string adjust_path(const std::string& path) {
  std::string expanded = expand_user(path);
  // Relative and empty paths are joined to the working directory; an empty path resolves to that
  // directory itself.
  if (expanded.empty() || expanded[0] != '/') {
    expanded = fs::current_path().string() + "/" + expanded;
  }
  return normalise_absolute(expanded);
}

std::string escape_path_for_os(const std::string& path) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '\\':
      out += "\\\\";
      continue;
    case '\'':
      out += "\\'";
      continue;
    default:
      break;
    }
    // Bytes from 0x80 upward pass unchanged, so UTF-8 text keeps its multibyte sequences; a '%'
    // (0x25) becomes \x25.
    const bool control = byte < 0x20 || byte == 0x7F;
    const bool delimiter = c == '"' || c == '{' || c == '}' || c == '%' || c == '#';
    if (control || delimiter) {
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

WorkingDirectoryScope::WorkingDirectoryScope(const fs::path& newdir)
    : prevdir_(fs::current_path()), uncaught_at_start_(std::uncaught_exceptions()) {
  // If this throws, the object is never constructed and no destructor tries to return.
  fs::current_path(newdir);
}

WorkingDirectoryScope::~WorkingDirectoryScope() noexcept(false) {
  std::error_code ec;
  fs::current_path(prevdir_, ec);
  // During unwinding a throw from the destructor would call std::terminate, so the failed return
  // is dropped there.
  if (ec && std::uncaught_exceptions() == uncaught_at_start_) {
    throw fs::filesystem_error("cannot return to the previous working directory", prevdir_, ec);
  }
}

DirectoryBackup::DirectoryBackup(const fs::path& source_dir) : source_dir_(source_dir) {
  // Trailing separators name the directory itself; its backup goes beside it, not inside.
  std::string text = source_dir.string();
  // With "/data/proj/", text becomes "/data/proj", the parent "/data" and the backup
  // "/data/vellumark_backup_<ns>"; "/proj" gives parent "/", and a bare name puts the backup in
  // the working directory.
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  const std::size_t slash = text.rfind('/');
  std::string parent;
  if (slash != std::string::npos) {
    parent = text.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/')
      parent.pop_back();
    if (parent.empty())
      parent = "/";
  }
  const std::string name = "vellumark_backup_" + std::to_string(nanoseconds_since_epoch());
  backup_dir_ = parent.empty() ? fs::path(name) : fs::path(parent) / name;
  copy_tree(source_dir_, backup_dir_);
}

void DirectoryBackup::restore() {
  // A throw from copy_tree ends restore before the backup is removed, so the copy stays on disk.
  fs::remove_all(source_dir_);
  copy_tree(backup_dir_, source_dir_);
  fs::remove_all(backup_dir_);
}

FileSnapshot::FileSnapshot(const fs::path& file_path) : file_path_(file_path) {
  // A missing file leaves original_content_ empty, which restore reads as "there was no file".
  if (file_exists(file_path_))
    original_content_ = normalise_line_ends(read_file(file_path_));
}

void FileSnapshot::restore() {
  if (!file_exists(file_path_))
    return;
  if (!original_content_) {
    fs::remove(file_path_);
    return;
  }
  // Comparing normalised text means a change of line ends alone does not trigger a rewrite; what
  // is written has "\n" line ends.
  if (normalise_line_ends(read_file(file_path_)) != *original_content_) {
    write_file_atomically(file_path_, *original_content_);
  }
}

} // namespace vellumark::foundation
