/*
 * Finds one embedded bridge Python file by exact name, scanning the table in order; the first
 * match wins.
 */
#include "project/embedded_python.hpp"

#include <stdexcept>
#include <string>

namespace vellumark::project {

std::string_view embedded_python_file(std::string_view name) {
  for (const auto& file : embedded_python_files()) {
    if (file.name == name) {
      return file.text;
    }
  }
  throw std::out_of_range("no embedded Python file " + std::string(name));
}

} // namespace vellumark::project
