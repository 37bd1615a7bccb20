#include "cloud/zip_archive.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/error.hpp"

namespace vellumark::cloud {
namespace {

namespace fs = std::filesystem;
using foundation::VellumarkError;

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string open_error(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Archive open_archive(const fs::path& path, int flags) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &code);
  if (archive == nullptr) {
    throw VellumarkError("Cannot open zip archive " + path.string() + ": " + open_error(code));
  }
  return Archive(archive);
}

// A name that, joined to the target directory, stays inside it.
bool safe_name(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) {
    return false;
  }
  for (const auto& part : fs::path(name)) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

// Archives made on Unix carry the file type in the external attributes; anything but a plain
// file or directory (links above all) is never recreated.
bool plain_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return false;
  }
  if (system != ZIP_OPSYS_UNIX) {
    return true;
  }
  mode_t type = (attributes >> 16) & S_IFMT;
  return type == 0 || type == S_IFREG || type == S_IFDIR;
}

void extract_file(zip_t* archive, zip_uint64_t index, const std::string& name,
                  const fs::path& to) {
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, index, 0));
  if (!file) {
    throw VellumarkError("Cannot read " + name + " from the zip archive: " +
                         zip_strerror(archive));
  }
  fs::create_directories(to.parent_path());
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw fs::filesystem_error("cannot write", to, std::make_error_code(std::errc::io_error));
  }
  std::vector<char> buffer(1 << 16);
  zip_int64_t n;
  while ((n = zip_fread(file.get(), buffer.data(), buffer.size())) > 0) {
    out.write(buffer.data(), n);
  }
  if (n < 0) {
    throw VellumarkError("Cannot read " + name + " from the zip archive: " +
                         zip_file_strerror(file.get()));
  }
  if (!out.flush()) {
    throw fs::filesystem_error("cannot write", to, std::make_error_code(std::errc::io_error));
  }
}

} // namespace

void pack_directory(const fs::path& directory, const fs::path& archive) {
  // Walking first makes a missing directory the file system's error, before any file is made.
  std::vector<fs::directory_entry> entries(fs::recursive_directory_iterator(directory), {});
  Archive zip = open_archive(archive, ZIP_CREATE | ZIP_TRUNCATE);
  for (const auto& entry : entries) {
    std::string name = entry.path().lexically_relative(directory).generic_string();
    zip_int64_t index;
    if (entry.is_directory()) {
      index = zip_dir_add(zip.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
    } else if (entry.is_regular_file()) {
      zip_source_t* source = zip_source_file(zip.get(), entry.path().c_str(), 0, -1);
      index = source == nullptr ? -1
                                : zip_file_add(zip.get(), name.c_str(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0 && source != nullptr) {
        zip_source_free(source);
      }
      if (index >= 0) {
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
      }
    } else {
      continue;
    }
    if (index < 0) {
      throw VellumarkError("Cannot add " + name + " to " + archive.string() + ": " +
                           zip_strerror(zip.get()));
    }
  }
  if (zip_close(zip.get()) != 0) {
    throw VellumarkError("Cannot write " + archive.string() + ": " + zip_strerror(zip.get()));
  }
  (void)zip.release(); // closed: nothing left to discard
}

void unpack_archive(const fs::path& archive, const fs::path& directory) {
  Archive zip = open_archive(archive, ZIP_RDONLY);
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) {
      continue;
    }
    std::string name = raw;
    if (!safe_name(name) || !plain_entry(zip.get(), index)) {
      continue;
    }
    fs::path to = directory / fs::path(name).relative_path();
    if (name.back() == '/') {
      fs::create_directories(to);
    } else {
      extract_file(zip.get(), index, name, to);
    }
  }
}

} // namespace vellumark::cloud
