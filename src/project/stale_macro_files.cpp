#include "project/stale_macro_files.hpp"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#include "foundation/unique_fd.hpp"

namespace vellumark::project {

namespace {

constexpr std::string_view MACRO_SUFFIX = ".vellumark.sql";
constexpr std::string_view TEMP_SUFFIX = ".vellumark.sql.tmp";

} // namespace

void clean_stale_macro_files(const std::string& macro_dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator it(macro_dir, error);
  if (error)
    return;
  // A hidden file younger than this may belong to a run that has made it and not yet locked
  // it; a macro file gets its name only once locked, so its age tells nothing.
  constexpr auto SETTLE = std::chrono::seconds(5);
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    const bool hidden = name.starts_with(".") && name.ends_with(TEMP_SUFFIX);
    if (!name.ends_with(MACRO_SUFFIX) && !hidden)
      continue;
    if (!entry.is_regular_file(error) || entry.is_symlink(error))
      continue;
    if (hidden && (now - entry.last_write_time(error) < SETTLE || error))
      continue;
    const foundation::UniqueFd fd(
        ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
      continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
      ::unlink(entry.path().c_str());
  }
}

} // namespace vellumark::project
