// Running the built program as callers do: a fresh copy of the example project per test, the
// dbt environment's bin directory first on the child's PATH.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"

namespace vellumark::e2e {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// A directory removed with everything in it when the test ends.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// The value of a variable the test environment must set; fails the test with a clear message
// (and throws) when it is missing.
std::string required_env(const std::string& name);

// The dbt versions the tests run against: "1.7" (in-process) and "1.4" (executable).
struct DbtSetup {
  std::string version;
  std::string bin_variable;
};
std::string dbt_bin(const DbtSetup& setup);
inline void PrintTo(const DbtSetup& setup, std::ostream* os) {
  *os << "dbt " << setup.version;
}
inline const DbtSetup DBT17_SETUP{"1.7", "VELLUMARK_DBT17_BIN"};
inline const DbtSetup DBT14_SETUP{"1.4", "VELLUMARK_DBT14_BIN"};
// "dbt17", "dbt14": the name of a test instance of that setup.
inline std::string setup_name(const DbtSetup& setup) {
  return "dbt" + setup.bin_variable.substr(13, 2);
}

// Runs the program. `env` changes go on top of the inherited environment.
RunResult run_vellumark(const std::vector<std::string>& args,
                        const std::map<std::string, std::optional<std::string>>& env = {},
                        const std::optional<fs::path>& cwd = std::nullopt);

// A copy of the example project in `into`/shop; with `built`, after dbt build and docs
// generation (done once per dbt version and copied from then on).
fs::path copy_example(const fs::path& into, const DbtSetup& setup, bool built = false);

// The environment for dbt runs on the project at `project`.
std::map<std::string, std::optional<std::string>> dbt_env(const DbtSetup& setup,
                                                          const fs::path& project);

// "--project-dir p --target-dir p/target --dialect duckdb --version v".
std::vector<std::string> project_options(const fs::path& project, const DbtSetup& setup);

foundation::Json parse_line(const std::string& out);

// "source -> target kind,kind" per link of a column lineage graph, in the document's order.
std::vector<std::string> lineage_links(const foundation::Json& graph);

} // namespace vellumark::e2e
