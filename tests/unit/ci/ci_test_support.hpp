// A CI project pair over two empty folders (no dbt runs: no deferral, no deps), for the report
// operations that only read the loaded run results.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ci/transition.hpp"
#include "foundation/json_reader.hpp"

namespace vellumark::ci::testing {

namespace fs = std::filesystem;

// Owns a uniquely named directory under the system temp path and removes it with everything inside
// when destroyed.
class TempDir {
public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vellumark-ci-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer it is given, so the pattern is passed as writable
    // data.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error code keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Copying is deleted so that only one object ever removes the directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// Creates main/target and pr but not pr/target, and builds a DuckDB pair with deps and deferral
// off and no last-run artifacts.
inline DBTTransition plain_pair(const fs::path& dir) {
  fs::create_directories(dir / "main" / "target");
  fs::create_directories(dir / "pr");
  return DBTTransition::create_for_ci(
      (dir / "pr").string(), (dir / "pr" / "target").string(), (dir / "main" / "target").string(),
      foundation::DBTDialect::DUCKDB, foundation::DBTVersion::v1_7,
      {.deps = false, .defer = false, .artifacts_dir_last_run = std::nullopt});
}

// A result record as dbt writes it.
inline foundation::Json result(const std::string& status, const std::string& unique_id,
                               double seconds = 0.5, foundation::Json message = {},
                               foundation::Json failures = {}) {
  // The message and failures default to empty Json values and are moved into the record.
  return foundation::Json::object({{"status", status},
                                   {"timing", foundation::Json::array()},
                                   {"thread_id", "Thread-1"},
                                   {"execution_time", seconds},
                                   {"adapter_response", foundation::Json::object()},
                                   {"message", std::move(message)},
                                   {"failures", std::move(failures)},
                                   {"unique_id", unique_id}});
}

// Wraps the given result records with fixed metadata, elapsed time and a "build" invocation.
inline foundation::Json run_results(foundation::Json results, double elapsed = 12.34) {
  return foundation::Json::object(
      {{"metadata", foundation::Json::object({{"dbt_version", "1.7.20"}})},
       {"results", std::move(results)},
       {"elapsed_time", elapsed},
       {"args", foundation::Json::object({{"which", "build"}})}});
}

} // namespace vellumark::ci::testing
