// Helpers of the project model's end-to-end tests: a private copy of the example project and
// the dbt environment of the test-bed on the search path.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

#include "../../unit/project/test_project_dir.hpp"

namespace vellumark::project::e2e {

namespace fs = std::filesystem;

// The variable's value; fails the test with a clear message when it is missing.
inline std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: run `eval \"$(bash scripts/test-env)\"` first (and "
                  << "`scripts/pg-service start` for the PostgreSQL tests)";
    return "";
  }
  return value;
}

using testing::ScopedEnv;

// dbt of one test-bed environment first on PATH; no interpreter override.
class DbtOnPath {
public:
  explicit DbtOnPath(const char* bin_variable)
      : bin_(required_env(bin_variable)),
        path_("PATH", bin_ + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")),
        python_("VELLUMARK_PYTHON", std::nullopt), profiles_("DBT_PROFILES_DIR", std::nullopt),
        target_("DBT_TARGET_PATH", std::nullopt), tracking_("DO_NOT_TRACK", std::string("1")) {}
  const std::string& bin() const { return bin_; }

private:
  std::string bin_;
  ScopedEnv path_;
  ScopedEnv python_;
  ScopedEnv profiles_;
  ScopedEnv target_;
  ScopedEnv tracking_;
};

// A copy of examples/shop in a temporary directory, without any target or logs.
class ExampleCopy {
public:
  ExampleCopy() {
    std::string pattern = (fs::temp_directory_path() / "vmk-shop-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    fs::path source = fs::path(VELLUMARK_SOURCE_DIR) / "examples" / "shop";
    for (const auto& entry : fs::directory_iterator(source)) {
      std::string name = entry.path().filename().string();
      if (name == "target" || name == "logs" || name == "dbt_packages") {
        continue;
      }
      fs::copy(entry.path(), fs::path(dir_) / name, fs::copy_options::recursive);
    }
    fs::permissions(dir_ + "/profiles.yml", fs::perms::owner_read | fs::perms::owner_write);
  }
  ~ExampleCopy() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  ExampleCopy(const ExampleCopy&) = delete;
  ExampleCopy& operator=(const ExampleCopy&) = delete;

  const std::string& path() const { return dir_; }
  std::string file(const std::string& relative) const { return dir_ + "/" + relative; }
  std::string read(const std::string& relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& relative, const std::string& text) const {
    fs::create_directories(fs::path(file(relative)).parent_path());
    std::ofstream(file(relative), std::ios::binary) << text;
  }

private:
  std::string dir_;
};

} // namespace vellumark::project::e2e
