// The main branch built by dbt from the example project, and a pull-request checkout of it,
// for the CI command tests.
#pragma once
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "cli_support.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/process.hpp"

namespace vellumark::e2e {

inline void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = foundation::read_file(file);
  const std::size_t at = text.find(from);
  if (at == std::string::npos)
    throw std::runtime_error(from + " not in " + file.string());
  text.replace(at, from.size(), to);
  foundation::write_file_atomically(file, text);
}

inline void append_to(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::app) << text;
}

// The main branch built by dbt itself, and a checkout of it for the pull request. The
// application's source table lives in a schema of its own, so that it is the same for both
// sides and only the pull request's own changes count as modified.
struct CiPair {
  fs::path main, pr;
};

inline CiPair make_pair(const fs::path& dir, const DbtSetup& setup, bool postgres = false) {
  CiPair pair{dir / "main", dir / "pr"};
  fs::copy(fs::path(VELLUMARK_SOURCE_DIR) / "examples" / "shop", pair.main,
           fs::copy_options::recursive);
  const std::string app = "app_" + std::to_string(::getpid());
  replace_in(pair.main / "models" / "staging" / "_sources.yml", "schema: \"{{ target.schema }}\"",
             "schema: " + app);
  replace_in(pair.main / "macros" / "create_app_tables.sql", "{{ target.schema }}.app_payments",
             app + ".app_payments");
  replace_in(pair.main / "dbt_project.yml", "  - \"{{ create_app_tables() }}\"",
             "  - \"create schema if not exists " + app + "\"\n  - \"{{ create_app_tables() }}\"");
  if (postgres) {
    replace_in(pair.main / "profiles.yml", "target: duckdb", "target: postgres");
    replace_in(pair.main / "profiles.yml", "schema: shop", "schema: main_" + app);
  }
  foundation::ProcessOptions build;
  build.argv = {dbt_bin(setup) + "/dbt", "build"};
  build.cwd = pair.main;
  build.env = dbt_env(setup, pair.main);
  build.timeout = std::chrono::minutes(3);
  auto built = foundation::run_process(build);
  if (!built.ok())
    throw std::runtime_error("dbt build of main failed: " + built.stdout_text);

  fs::copy(pair.main, pair.pr, fs::copy_options::recursive);
  fs::remove_all(pair.pr / "target");
  fs::remove_all(pair.pr / "logs");
  // One warehouse for both sides, as in a real CI run.
  replace_in(pair.pr / "profiles.yml", "path: target/shop.duckdb",
             "path: " + (pair.main / "target" / "shop.duckdb").string());
  return pair;
}

} // namespace vellumark::e2e
