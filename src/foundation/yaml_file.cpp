/*
 * Reads a YAML file whole and parses it, rewrapping any parse failure so that its message names
 * the file's path.
 */
#include "foundation/yaml_file.hpp"

#include "foundation/atomic_file.hpp"
#include "foundation/yaml_load.hpp"

namespace vellumark::foundation {

Json load_yaml_file(const std::filesystem::path& path) {
  std::string text = read_file(path);
  try {
    return parse_yaml(text);
  } catch (const YamlError& error) {
    throw YamlError(error, path.string());
  }
}

} // namespace vellumark::foundation
