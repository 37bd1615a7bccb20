// The test bed itself: the pinned dbt environments, the example project and the PostgreSQL
// server that the other end-to-end tests rely on. A failure here points at scripts/setup or
// scripts/pg-service rather than at the program.
#include "foundation/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vellumark::foundation::ProcessOptions;
using vellumark::foundation::ProcessResult;
using vellumark::foundation::run_process;

namespace {

// A variable of the test environment (scripts/test-env); its absence fails the test.
std::string required_env(const char* name) {
  // Unset and empty count alike. ADD_FAILURE does not stop the test, so callers assert that the
  // value is non-empty before they use it.
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: run `eval \"$(bash scripts/test-env)\"` (and "
                  << "`scripts/pg-service start` for PostgreSQL) before ctest, or use make test";
    return {};
  }
  return value;
}

// "package==version" lines of a pin file.
std::string pinned_version(const std::string& pin_file, const std::string& package) {
  // The pin file lives under scripts/requirements of the source tree. If it cannot be opened, the
  // loop reads nothing and the not-pinned failure follows.
  std::ifstream in(fs::path(VELLUMARK_SOURCE_DIR) / "scripts/requirements" / pin_file);
  std::string line;
  const std::string prefix = package + "==";
  while (std::getline(in, line)) {
    // rfind at position 0 is a starts-with test. The prefix includes "==", so a package whose name
    // merely begins with `package` does not match. The first matching line wins.
    if (line.rfind(prefix, 0) == 0) {
      return line.substr(prefix.size());
    }
  }
  ADD_FAILURE() << package << " is not pinned in " << pin_file;
  return {};
}

// Owns a randomly named directory under the system temp directory and removes it with its contents
// when destroyed. Copying is deleted so that only one owner removes it.
class TempDir {
public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("vellumark-testbed-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    // Errors go to `ec` so that the destructor does not throw.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// A private copy of the example project without anything a previous dbt run left behind.
fs::path copy_example(const TempDir& dir) {
  const fs::path source = fs::path(VELLUMARK_SOURCE_DIR) / "examples/shop";
  const fs::path copy = dir.path() / "shop";
  fs::create_directories(copy);
  for (const auto& entry : fs::directory_iterator(source)) {
    const auto name = entry.path().filename().string();
    // These are what dbt writes or installs, so the artifacts checked after a build come from that
    // build only.
    if (name == "target" || name == "logs" || name == "dbt_packages") {
      continue;
    }
    fs::copy(entry.path(), copy / name, fs::copy_options::recursive);
  }
  return copy;
}

// Runs `<bin_dir>/dbt` with `args` in `cwd`, with dbt's tracking turned off and a five-minute
// timeout.
ProcessResult run_dbt(const std::string& bin_dir, std::vector<std::string> args,
                      const fs::path& cwd) {
  ProcessOptions options;
  options.argv = {bin_dir + "/dbt"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = cwd;
  options.env["DO_NOT_TRACK"] = "1";
  options.timeout = std::chrono::minutes(5);
  return run_process(options);
}

// Pairs the variable naming a dbt bin directory with its pin file and with the adapters whose
// pinned versions `dbt --version` must report.
struct DbtEnv {
  const char* bin_variable;
  const char* pin_file;
  std::vector<std::string> adapters; // package names as pinned, e.g. dbt-duckdb
};

// googletest calls this to print the parameter in failure messages.
void PrintTo(const DbtEnv& env, std::ostream* os) {
  *os << env.bin_variable;
}

const DbtEnv DBT_ENVS[] = {
    {"VELLUMARK_DBT17_BIN", "dbt17.txt", {"dbt-duckdb", "dbt-postgres"}},
    {"VELLUMARK_DBT14_BIN", "dbt14.txt", {"dbt-duckdb"}},
};

class DbtEnvironment : public testing::TestWithParam<DbtEnv> {};

TEST_P(DbtEnvironment, ReportsThePinnedVersions) {
  const auto& env = GetParam();
  const auto bin = required_env(env.bin_variable);
  ASSERT_FALSE(bin.empty());
  const auto result = run_dbt(bin, {"--version"}, fs::temp_directory_path());
  const auto output = result.stdout_text + result.stderr_text;
  ASSERT_TRUE(result.ok()) << output;

  const auto core = pinned_version(env.pin_file, "dbt-core");
  // Dots are escaped so that they match only a dot, and \b keeps a pin of 2.1 from matching an
  // installed 2.10.
  EXPECT_TRUE(std::regex_search(
      output,
      std::regex("installed: *" + std::regex_replace(core, std::regex("\\."), "\\.") + "\\b")))
      << "dbt-core " << core << " expected in:\n"
      << output;
  for (const auto& adapter : env.adapters) {
    // The plugin is the text after the first hyphen: "dbt-duckdb" gives "duckdb", looked for on a
    // "- duckdb: <version>" line.
    const auto plugin = adapter.substr(adapter.find('-') + 1);
    const auto version = pinned_version(env.pin_file, adapter);
    const std::regex line("- " + plugin + ": *" +
                          std::regex_replace(version, std::regex("\\."), "\\.") + "\\b");
    EXPECT_TRUE(std::regex_search(output, line)) << adapter << " " << version << " expected in:\n"
                                                 << output;
  }
}

TEST_P(DbtEnvironment, BuildsTheExampleProject) {
  const auto bin = required_env(GetParam().bin_variable);
  ASSERT_FALSE(bin.empty());
  TempDir dir;
  const auto project = copy_example(dir);
  // `--profiles-dir .` takes profiles.yml from the project copy itself.
  const auto result = run_dbt(bin, {"build", "--profiles-dir", "."}, project);
  ASSERT_TRUE(result.ok()) << result.stdout_text << result.stderr_text;
  EXPECT_NE(result.stdout_text.find("Completed successfully"), std::string::npos)
      << result.stdout_text;
  EXPECT_TRUE(std::regex_search(result.stdout_text, std::regex("ERROR=0 SKIP=0")))
      << result.stdout_text;
  EXPECT_TRUE(fs::exists(project / "target/manifest.json"));
  EXPECT_TRUE(fs::exists(project / "target/run_results.json"));
}

// The test name is the first five characters of the pin file: "dbt17.txt" gives "dbt17".
INSTANTIATE_TEST_SUITE_P(Pinned, DbtEnvironment, testing::ValuesIn(DBT_ENVS), [](const auto& info) {
  return std::string(info.param.pin_file).substr(0, 5);
});

struct PgConnection {
  std::string host, port, user, password, dbname;
};

PgConnection pg_from_env() {
  return {required_env("VELLUMARK_PG_HOST"), required_env("VELLUMARK_PG_PORT"),
          required_env("VELLUMARK_PG_USER"), required_env("VELLUMARK_PG_PASSWORD"),
          required_env("VELLUMARK_PG_DBNAME")};
}

TEST(PostgresService, AnswersOnLoopbackWithPassword) {
  const auto pg = pg_from_env();
  // The password is left out of the emptiness check, but the refusal below requires that it be the
  // one the server expects.
  ASSERT_FALSE(pg.host.empty() || pg.port.empty() || pg.user.empty() || pg.dbname.empty());
  EXPECT_EQ(pg.host, "127.0.0.1");
  ProcessOptions options;
  // -X skips psqlrc, -A and -t print the bare value, and -w never prompts, so a wrong password
  // fails at once instead of waiting for input.
  options.argv = {"psql",  "-X",    "-A",      "-t",    "-w",
                  "-h",    pg.host, "-p",      pg.port, "-U",
                  pg.user, "-d",    pg.dbname, "-c",    "show server_version"};
  options.env["PGPASSWORD"] = pg.password;
  options.timeout = std::chrono::seconds(30);
  const auto result = run_process(options);
  ASSERT_TRUE(result.ok()) << result.stderr_text;
  // A starts-with test on "15." checks the server's major version.
  EXPECT_EQ(result.stdout_text.rfind("15.", 0), 0u) << result.stdout_text;

  // The password is what lets the test user in.
  options.env["PGPASSWORD"] = pg.password + "x";
  const auto refused = run_process(options);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.stderr_text.find("password authentication failed"), std::string::npos)
      << refused.stderr_text;
}

TEST(PostgresService, ReachableThroughTheExampleProfile) {
  const auto bin = required_env("VELLUMARK_DBT17_BIN");
  const auto pg = pg_from_env();
  ASSERT_FALSE(bin.empty() || pg.host.empty());
  TempDir dir;
  const auto project = copy_example(dir);
  // dbt debug against the example profile's postgres target checks that dbt can connect.
  const auto result =
      run_dbt(bin, {"debug", "--profiles-dir", ".", "--target", "postgres"}, project);
  EXPECT_TRUE(result.ok()) << result.stdout_text << result.stderr_text;
  EXPECT_NE(result.stdout_text.find("All checks passed"), std::string::npos) << result.stdout_text;
}

} // namespace
