/*
 * Runs four health steps on a dbt project in a fixed order: debug, deps, parse and docs generate.
 * Before each step it prints a progress line. When a step succeeds it prints the step's output and
 * moves to the next one. The first failure prints both output streams and throws, so later steps
 * never run.
 */
#include "ci/dbt_health.hpp"

#include <array>
#include <functional>
#include <string_view>

#include "foundation/error.hpp"

namespace vellumark::ci {

namespace {

// Pairs the name printed in progress lines with the project call that performs the step.
struct HealthStep {
  std::string_view what; // "dbt debug", as the lines name it
  std::function<project::ToolResult(project::DBTProject&)> call;
};

// Built once, on the first call; its order is the order the checks run.
const std::array<HealthStep, 4>& health_steps() {
  static const std::array<HealthStep, 4> steps = {{
      {"dbt debug", [](project::DBTProject& p) { return p.run_dbt_command({"debug"}); }},
      {"dbt deps", [](project::DBTProject& p) { return p.run_dbt_command({"deps"}); }},
      {"dbt parse", [](project::DBTProject& p) { return p.dbt_parse(); }},
      {"dbt docs generate", [](project::DBTProject& p) { return p.dbt_docs_generate(); }},
  }};
  return steps;
}

} // namespace

void run_dbt_health_check(project::DBTProject& dbt_project, std::ostream& out) {
  for (const HealthStep& step : health_steps()) {
    const std::string what(step.what);
    out << "Running " << what << "...\n" << std::flush;
    project::ToolResult result = step.call(dbt_project);
    if (result.success) {
      out << "✅ " << what << " successful\n" << result.out << "\n" << std::flush;
      continue;
    }
    out << "❌ " << what << " failed\n" << result.out << "\n" << result.err << "\n" << std::flush;
    // The error names only the step; the tool's output has already been written to out.
    throw foundation::VellumarkError(what + " failed");
  }
}

} // namespace vellumark::ci
