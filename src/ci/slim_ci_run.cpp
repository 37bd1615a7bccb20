#include "ci/slim_ci_run.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "foundation/atomic_file.hpp"
#include "foundation/json_value.hpp"

namespace vellumark::ci {

namespace fs = std::filesystem;
using project::DBTProject;
using project::ToolResult;

namespace {

bool is_safe_schema_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string fnv1a_hex(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash = (hash ^ c) * 1099511628211ULL;
  }
  char out[9];
  std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>((hash >> 32) ^ hash));
  return out;
}

std::optional<std::string> read_if_present(const std::string& path) {
  if (!fs::is_regular_file(path)) {
    return std::nullopt;
  }
  return foundation::read_file(path);
}

} // namespace

std::string ci_schema_name(std::string_view pr_id) {
  std::string name(CI_SCHEMA_PREFIX);
  bool safe = !pr_id.empty();
  for (char c : pr_id) {
    safe = safe && is_safe_schema_char(c);
  }
  if (safe && name.size() + pr_id.size() <= MAX_CI_SCHEMA_LENGTH) {
    return name + std::string(pr_id);
  }
  const std::string suffix = "_" + fnv1a_hex(pr_id);
  const std::size_t room = MAX_CI_SCHEMA_LENGTH - name.size() - suffix.size();
  for (char c : pr_id.substr(0, room)) {
    name += is_safe_schema_char(c) ? c : '_';
  }
  return name + suffix;
}

ToolResult run_slim_ci(DBTTransition& transition, const std::string& pr_id, bool retry) {
  auto run = [&transition, retry](DBTProject& after_project,
                                  const std::optional<std::string>&) -> ToolResult {
    if (after_project.run_results.has_value() && after_project.dbt1_6 && retry) {
      return after_project.run_dbt_command({"retry"}, {.write_json = true});
    }
    if (transition.defer) {
      // With deferral, dbt-duckdb cannot run the project's hooks on an unpopulated relation
      // cache ("cannot start a transaction within a transaction"); dbt's own default is to
      // populate it, as a plain `dbt build --defer` does.
      return after_project.run_dbt_command({"build", "-s", "state:modified+"},
                                           {.write_json = true, .dbt_cache = true, .defer = true});
    }
    return after_project.run_dbt_command({"build"}, {.write_json = true});
  };

  DBTProject& after = transition.after;
  // dbt retry reads the previous results where they lie, so they cannot be moved beforehand;
  // whether dbt replaced them is seen afterwards instead.
  const std::optional<std::string> previous = read_if_present(after.run_results_path);
  ToolResult result = DBTProject::set_schema_temporarily("slim_ci_schema")(run)(
      after, std::optional<std::string>(ci_schema_name(pr_id)));
  if (previous && read_if_present(after.run_results_path) == previous) {
    fs::path stale(after.run_results_path);
    fs::rename(stale, stale.parent_path() / "run_results.previous.json");
    after.run_results = foundation::Json();
  }
  transition.build_success = result.success;
  return result;
}

} // namespace vellumark::ci
