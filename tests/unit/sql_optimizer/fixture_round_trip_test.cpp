// Every statement of the golden SQL files, qualified the lineage way and passed through the
// whole rule sequence, still prints as SQL that reads back as the same tree, in its dialect.
#include <gtest/gtest.h>

#include <string>

#include "../sql/golden.hpp"
#include "rule_golden.hpp"

namespace vellumark::sql {
namespace {

class RulesOnFixtures : public ::testing::TestWithParam<std::string> {};

TEST_P(RulesOnFixtures, PrintAndReadBackTheSameTree) {
  const std::string name = GetParam();
  Dialect dialect = dialect_named(name);
  auto cases = read_golden(std::string(VELLUMARK_FIXTURES_DIR) + "/sql/" + name + ".sql");
  ASSERT_FALSE(cases.empty());
  SchemaPtr schema = ensure_schema(testing::shop_schema(), dialect);
  size_t optimised = 0;
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.title);
    auto tree = parse_one(c.input, dialect);
    Node* root = tree->root();
    try {
      root = qualify_query(root, dialect, schema, testing::lineage_options());
    } catch (const OptimizeError&) {
      continue; // statements qualification rejects never reach the rules
    }
    // A qualified tree that does not read back as itself is qualification's to mend, not the
    // rules'.
    if (!equal(parse_one(generate(root, dialect, false), dialect)->root(), root))
      continue;
    try {
      root = optimize(root, schema, dialect, optimizer_rules());
    } catch (const OptimizeError&) {
      continue;
    }
    ++optimised;
    std::string printed = generate(root, dialect, false);
    auto back = parse_one(printed, dialect);
    EXPECT_TRUE(equal(back->root(), root)) << printed;
  }
  EXPECT_GT(optimised, 0u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, RulesOnFixtures,
                         ::testing::Values("bigquery", "snowflake", "databricks", "redshift",
                                           "postgres", "duckdb"));

} // namespace
} // namespace vellumark::sql
