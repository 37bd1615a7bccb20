// Path text rules of the project model.
#pragma once
#include <string>

namespace vellumark::project {

// POSIX join: an absolute right part replaces the left; an empty right part leaves the left
// followed by one separator; nothing is normalised.
std::string join_path(const std::string& left, const std::string& right);

bool path_exists(const std::string& path);

// A directory, or a symbolic link to one.
bool is_directory(const std::string& path);

} // namespace vellumark::project
