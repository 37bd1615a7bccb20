// Archives written entry by entry with libzip, so tests can make ones no packer would.
#pragma once
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumark::cloud::test {

struct ZipEntry {
  std::string name;
  std::string contents;
  mode_t type = S_IFREG; // S_IFDIR for a directory entry, S_IFLNK for a link (contents: target)
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    throw std::runtime_error("cannot create " + path.string());
  }
  for (const auto& entry : entries) {
    zip_int64_t index;
    if (entry.type == S_IFDIR) {
      index = zip_dir_add(archive, entry.name.c_str(), 0);
    } else {
      zip_source_t* source =
          zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE);
    }
    if (index < 0) {
      throw std::runtime_error(std::string("cannot add entry: ") + zip_strerror(archive));
    }
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(entry.type | 0644) << 16);
  }
  if (zip_close(archive) != 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

} // namespace vellumark::cloud::test
