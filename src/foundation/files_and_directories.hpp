// Small file-system helpers: absolute paths, paths inside generated macro text, a working
// directory scope, and wrappers that put a directory tree or a file back after an operation.
#pragma once
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vellumark::foundation {

// "~" and "~user" expanded (left as is when the account is unknown), made absolute against the
// working directory, "." and ".." and repeated separators resolved on the text alone.
std::string adjust_path(const std::string& path);

// `path` made safe to stand between single quotes in Jinja text: backslash, quotes, control
// characters and the template delimiters { } % # become escapes that Jinja decodes back to
// the very same characters, so the literal always holds exactly the path.
std::string escape_path_for_os(const std::string& path);

// Working-directory scope: changes to `newdir` (relative to the current directory) on
// construction and back on destruction. A failure to enter throws before anything changes.
// A failure to return throws from the destructor when the scope ends normally; when the scope
// ends by an exception that exception goes on and the failed return is dropped.
class WorkingDirectoryScope {
public:
  explicit WorkingDirectoryScope(const std::filesystem::path& newdir);
  ~WorkingDirectoryScope() noexcept(false);
  WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
  WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;

  const std::filesystem::path& prevdir() const { return prevdir_; }

private:
  std::filesystem::path prevdir_;
  int uncaught_at_start_;
};

[[nodiscard]] inline WorkingDirectoryScope cd(const std::filesystem::path& newdir) {
  return WorkingDirectoryScope(newdir);
}

namespace detail {

// After the body failed: a failing restore becomes the reported error, with the body's failure
// nested in it; otherwise the body's failure goes on.
template <class Restore>
[[noreturn]] void restore_after_failure(Restore& restore, std::exception_ptr body_failure) {
  try {
    restore();
  } catch (const std::filesystem::filesystem_error& restore_failure) {
    const std::filesystem::filesystem_error reported = restore_failure;
    try {
      std::rethrow_exception(body_failure);
    } catch (...) {
      std::throw_with_nested(reported);
    }
  }
  std::rethrow_exception(body_failure);
}

// Runs `body`, then `restore` whatever the body did. A failing restore is the error reported,
// carrying the body's failure (if any) as its nested exception.
template <class Body, class Restore> auto run_then_restore(Body&& body, Restore&& restore) {
  using Result = std::invoke_result_t<Body&>;
  std::exception_ptr body_failure;
  if constexpr (std::is_void_v<Result>) {
    try {
      body();
    } catch (...) {
      body_failure = std::current_exception();
    }
    if (body_failure)
      restore_after_failure(restore, body_failure);
    restore();
  } else {
    std::optional<Result> result;
    try {
      result.emplace(body());
    } catch (...) {
      body_failure = std::current_exception();
    }
    if (body_failure)
      restore_after_failure(restore, body_failure);
    restore();
    return std::move(*result);
  }
}

} // namespace detail

// The same scope around a callable: runs `body` in `newdir` and returns its result. Here a failed
// return to the previous directory is reported also when the body failed, with the body's
// failure nested in it, which a destructor cannot do.
template <class Body> auto cd(const std::filesystem::path& newdir, Body&& body) {
  const std::filesystem::path prevdir = std::filesystem::current_path();
  std::filesystem::current_path(newdir);
  return detail::run_then_restore(body, [&] { std::filesystem::current_path(prevdir); });
}

// A copy of a directory tree beside it ("vellumark_backup_<nanoseconds>"), put back by
// restore(): the tree is removed, the copy copied over, the copy removed.
class DirectoryBackup {
public:
  explicit DirectoryBackup(const std::filesystem::path& source_dir);
  void restore();
  const std::filesystem::path& backup_dir() const { return backup_dir_; }

private:
  std::filesystem::path source_dir_;
  std::filesystem::path backup_dir_;
};

// The text of a file (line ends normalised to "\n") before an operation, written back after it
// when the text changed; a file the operation removed stays removed, and one it created where
// none was is removed.
class FileSnapshot {
public:
  explicit FileSnapshot(const std::filesystem::path& file_path);
  void restore();

private:
  std::filesystem::path file_path_;
  std::optional<std::string> original_content_;
};

// Wrapper makers: preserve_directory_state(dir)(func) is a callable that runs func with its
// arguments and then puts the tree at `dir` back as it was, also when func throws.
inline auto preserve_directory_state(std::filesystem::path source_dir) {
  return [source_dir = std::move(source_dir)](auto func) {
    return [source_dir, func](auto&&... args) {
      DirectoryBackup backup(source_dir);
      return detail::run_then_restore([&] { return func(args...); }, [&] { backup.restore(); });
    };
  };
}

// preserve_file_state(path)(func): runs func, then writes the file's earlier text back when it
// changed. When func throws, the file stays as func left it.
inline auto preserve_file_state(std::filesystem::path file_path) {
  return [file_path = std::move(file_path)](auto func) {
    return [file_path, func](auto&&... args) {
      FileSnapshot snapshot(file_path);
      if constexpr (std::is_void_v<decltype(func(args...))>) {
        func(args...);
        snapshot.restore();
      } else {
        auto result = func(args...);
        snapshot.restore();
        return result;
      }
    };
  };
}

} // namespace vellumark::foundation
