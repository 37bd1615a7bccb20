/*
 * Helpers for end-to-end tests that run the built program as a child process, each run with a time
 * limit. TempDir gives each test a directory removed on destruction, and dbt_env and
 * project_options supply the environment and flags for a setup. copy_example either copies the
 * source example or copies a built example, produced once per dbt version with dbt build through
 * the program plus dbt docs generate, then cached for the program's lifetime. parse_line requires
 * the program's single-line JSON answer, and lineage_links flattens a lineage graph into
 * comparable strings.
 */
#include "cli_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "foundation/json_reader.hpp"
#include "foundation/process.hpp"

namespace vellumark::e2e {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vellumark-cli-e2e-XXXXXX").string();
  // mkdtemp fills in the six X's in place, hence the writable buffer; the directory exists under
  // its final name once it returns.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string required_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // An empty value counts as missing. ADD_FAILURE records the hint, and the throw stops the caller
  // from going on with an empty path.
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: run `eval \"$(bash scripts/test-env)\"` first";
    throw std::runtime_error(name + " is not set");
  }
  return value;
}

std::string dbt_bin(const DbtSetup& setup) {
  return required_env(setup.bin_variable);
}

RunResult run_vellumark(const std::vector<std::string>& args,
                        const std::map<std::string, std::optional<std::string>>& env,
                        const std::optional<fs::path>& cwd) {
  foundation::ProcessOptions options;
  options.argv = {VELLUMARK_BINARY};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = env;
  options.cwd = cwd;
  options.timeout = std::chrono::minutes(3);
  auto result = foundation::run_process(options);
  return {result.returncode, result.stdout_text, result.stderr_text};
}

std::map<std::string, std::optional<std::string>> dbt_env(const DbtSetup& setup,
                                                          const fs::path& project) {
  const char* path = std::getenv("PATH");
  // The setup's bin directory goes first, so a plain "dbt" resolves there; a fixed fallback is
  // used when PATH is unset. Profiles are read from the project directory itself.
  return {{"PATH", dbt_bin(setup) + ":" + (path ? path : "/usr/bin:/bin")},
          {"DBT_PROFILES_DIR", project.string()},
          {"DO_NOT_TRACK", "1"},
          {"VELLUMARK_PYTHON", std::nullopt}};
}

std::vector<std::string> project_options(const fs::path& project, const DbtSetup& setup) {
  return {"--project-dir", project.string(), "--target-dir", (project / "target").string(),
          "--dialect",     "duckdb",         "--version",    setup.version};
}

namespace {

fs::path example_dir() {
  return fs::path(VELLUMARK_SOURCE_DIR) / "examples" / "shop";
}

// Built copies live for the whole test program.
const fs::path& built_example(const DbtSetup& setup) {
  // The mutex guards the cache against tests calling in from several threads; entries are keyed by
  // version, and each TempDir lives until program exit.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TempDir>> built;
  std::lock_guard lock(mutex);
  auto& slot = built[setup.version];
  // `slot` is filled only after both steps succeed; when either throws, `dir` is destroyed with
  // its copy and a later call tries again.
  if (!slot) {
    auto dir = std::make_unique<TempDir>();
    fs::path project = dir->path() / "shop";
    fs::copy(example_dir(), project, fs::copy_options::recursive);
    auto env = dbt_env(setup, project);
    std::vector<std::string> args = {"dbt", "build"};
    auto options = project_options(project, setup);
    args.insert(args.end(), options.begin(), options.end());
    RunResult run = run_vellumark(args, env);
    // A nonzero exit and an envelope with success false both count as failure; parse_line also
    // throws when the output is not one line.
    if (run.status != 0 || !parse_line(run.out).at("success").as_bool()) {
      throw std::runtime_error("dbt build of the example failed: " + run.out + run.err);
    }
    // The catalog comes from dbt itself, so tests of the program's docs-generate start clean.
    foundation::ProcessOptions docs;
    // Runs the setup's dbt executable directly from the project directory, not through the
    // program.
    docs.argv = {dbt_bin(setup) + "/dbt", "docs", "generate"};
    docs.cwd = project;
    docs.env = env;
    auto generated = foundation::run_process(docs);
    if (!generated.ok() || !fs::exists(project / "target" / "catalog.json")) {
      throw std::runtime_error("dbt docs generate of the example failed: " + generated.stdout_text);
    }
    slot = std::move(dir);
  }
  return slot->path();
}

} // namespace

fs::path copy_example(const fs::path& into, const DbtSetup& setup, bool built) {
  fs::path project = into / "shop";
  fs::copy(built ? built_example(setup) / "shop" : example_dir(), project,
           fs::copy_options::recursive);
  return project;
}

foundation::Json parse_line(const std::string& out) {
  // Exactly one line: non-empty, ending in '\n', with no earlier '\n'. For example, "{}\n" passes,
  // while "a\nb\n" fails because its first '\n' is at 1, not 3.
  if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1) {
    throw std::runtime_error("expected exactly one line on standard output, got: " + out);
  }
  return foundation::parse_json(out);
}

std::vector<std::string> lineage_links(const foundation::Json& graph) {
  std::vector<std::string> out;
  for (const foundation::Json& link : graph.at("links").as_array()) {
    std::string kinds;
    for (const foundation::Json& kind : link.at("ntype").as_array())
      kinds += (kinds.empty() ? "" : ",") + kind.str();
    out.push_back(link.at("source").str() + " -> " + link.at("target").str() + " " + kinds);
  }
  return out;
}

} // namespace vellumark::e2e
