// The Python files of the dbt bridge, carried inside the binary.
#pragma once
#include <string_view>
#include <vector>

namespace vellumark::project {

struct EmbeddedPythonFile {
  std::string_view name; // file name, e.g. "vellumark_bridge.py"
  std::string_view text;
};

const std::vector<EmbeddedPythonFile>& embedded_python_files();

// The text of one embedded file; throws std::out_of_range for an unknown name.
std::string_view embedded_python_file(std::string_view name);

} // namespace vellumark::project
