#include "foundation/json_file.hpp"

#include "foundation/atomic_file.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"

namespace vellumark::foundation {

Json load_json_file(const std::filesystem::path& path) { return parse_json(read_file(path)); }

void save_json_file(const std::filesystem::path& path, const Json& contents) {
  // Encode first: a value that cannot be written must not touch the file.
  std::string bytes = to_compact_json(contents);
  write_file_atomically(path, bytes);
}

} // namespace vellumark::foundation
