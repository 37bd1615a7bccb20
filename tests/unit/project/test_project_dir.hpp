// A throwaway dbt project directory for tests: files written on demand, removed at the end.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace vellumark::project::testing {

// Each TempDir creates a fresh, uniquely named directory under the system temp directory. Its
// destructor removes the directory and everything in it. Copying is deleted, so one object alone
// removes a given directory.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vmk-project-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, which is why the pattern is kept in a
    // mutable string and its data() is passed.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload takes failures without throwing, so the destructor cannot throw
    // during cleanup.
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::path target = std::filesystem::path(path_) / relative;
    // Missing parent directories are created first, so a nested name like "models/a.sql" works in
    // an empty directory. The file is truncated and written in binary, keeping line endings as
    // given.
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << text;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(std::filesystem::path(path_) / relative, std::ios::binary);
    // The whole file is read as raw bytes. A file that cannot be opened yields an empty string
    // because the stream reads nothing.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

private:
  std::string path_;
};

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // The previous value is saved so the destructor can put it back. A variable that was unset
      // stays nullopt, and the destructor unsets it again.
      old_ = old;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  // This is the caller's pointer, not a copy, so the name must outlive the object; a string
  // literal does.
  const char* name_;
  std::optional<std::string> old_;
};

} // namespace vellumark::project::testing
