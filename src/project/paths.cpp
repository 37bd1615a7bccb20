/*
 * Joins path texts and asks the filesystem, through stat, whether a path exists or is a directory;
 * stat follows links, so a dangling link counts as missing.
 */
#include "project/paths.hpp"

#include <sys/stat.h>

namespace vellumark::project {

std::string join_path(const std::string& left, const std::string& right) {
  if (!right.empty() && right[0] == '/') {
    return right;
  }
  if (left.empty() || left.back() == '/') {
    return left + right;
  }
  return left + "/" + right;
}

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace vellumark::project
