// The dbt health check on copies of the example project with real dbt: a healthy project, and
// projects that fail at the first and at the third step.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "../project/e2e_support.hpp"
#include "ci/dbt_health.hpp"
#include "foundation/error.hpp"
#include "foundation/strings.hpp"

namespace vellumark::ci {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;

// One scenario: `name` labels the trace, `damage` edits the fresh copy before the check,
// `progress` holds the check's own lines in printed order, and `error` the message of the
// VellumarkError expected, nullopt when the check must not throw.
struct Case {
  const char* name;
  std::function<void(project::e2e::ExampleCopy&)> damage;
  std::vector<std::string> progress;
  std::optional<std::string> error;
};

// The check's own lines, without dbt's texts between them.
std::vector<std::string> progress_lines(const std::string& printed) {
  // Built once for the whole test program: three exact lines for each of the four steps (the
  // announcement, success and failure), so any dbt text between them is ignored.
  static const std::set<std::string> own = [] {
    std::set<std::string> lines;
    for (const char* what : {"dbt debug", "dbt deps", "dbt parse", "dbt docs generate"}) {
      lines.insert(std::string("Running ") + what + "...");
      lines.insert(std::string("✅ ") + what + " successful");
      lines.insert(std::string("❌ ") + what + " failed");
    }
    return lines;
  }();
  std::vector<std::string> found;
  for (const std::string& line : foundation::split_lines(printed)) {
    // Only whole lines that match exactly count; the order of `found` is the printed order, so a
    // step that runs out of turn changes the result.
    if (own.contains(line)) {
      found.push_back(line);
    }
  }
  return found;
}

TEST(DbtHealthCheck, RunsTheStepsInOrderAndStopsAtTheFirstFailure) {
  project::e2e::DbtOnPath dbt("VELLUMARK_DBT17_BIN");
  ASSERT_FALSE(dbt.bin().empty());
  const Case cases[] = {
      {"healthy",
       [](project::e2e::ExampleCopy&) {},
       {"Running dbt debug...", "✅ dbt debug successful", "Running dbt deps...",
        "✅ dbt deps successful", "Running dbt parse...", "✅ dbt parse successful",
        "Running dbt docs generate...", "✅ dbt docs generate successful"},
       std::nullopt},
      {"no such profile",
       [](project::e2e::ExampleCopy& shop) {
         std::string project = shop.read("dbt_project.yml");
         // Renames the first "profile:" key (8 characters) to old_profile and puts a new key
         // naming "nowhere" before it. The YAML stays readable, and the first step fails on the
         // unknown profile.
         project.replace(project.find("profile:"), 8, "profile: nowhere\nold_profile:");
         shop.write("dbt_project.yml", project);
       },
       {"Running dbt debug...", "❌ dbt debug failed"},
       "dbt debug failed"},
      {"broken model",
       [](project::e2e::ExampleCopy& shop) {
         // An unclosed ref call: debug and deps do not render models and pass, so parse is the
         // first step to fail and docs generate never runs.
         shop.write("models/broken.sql", "select {{ ref( }}");
       },
       {"Running dbt debug...", "✅ dbt debug successful", "Running dbt deps...",
        "✅ dbt deps successful", "Running dbt parse...", "❌ dbt parse failed"},
       "dbt parse failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project::e2e::ExampleCopy shop;
    std::filesystem::create_directories(shop.file("target"));
    c.damage(shop);
    project::DBTProject project(shop.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);
    std::ostringstream printed;
    std::optional<std::string> error;
    // Only VellumarkError is caught; any other exception escapes and fails the test instead of
    // being compared.
    try {
      run_dbt_health_check(project, printed);
    } catch (const foundation::VellumarkError& failure) {
      error = failure.what();
    }
    // The full printed text is streamed with a failure, so the dbt output between the steps can be
    // read.
    EXPECT_EQ(progress_lines(printed.str()), c.progress) << printed.str();
    EXPECT_EQ(error, c.error);
  }
}

} // namespace
} // namespace vellumark::ci
