// Every statement of the golden SQL files, qualified the lineage way and passed through the
// whole rule sequence, still prints as SQL that reads back as the same tree, in its dialect
// (with the same meaning, where a dotted path may split into column and fields either way).
// The statements that stop earlier are listed, each with the step that stops it, so that a
// new rejection and a mended one both show.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "../sql/golden.hpp"
#include "rule_harness.hpp"
#include "sql/syntax/tree_check.hpp"

namespace vellumark::sql {
namespace {

enum class Stop { None, Qualify, QualifiedReadBack, Optimize };

std::string_view stop_name(Stop stop) {
  switch (stop) {
  case Stop::None:
    return "none";
  case Stop::Qualify:
    return "qualification refuses it";
  case Stop::QualifiedReadBack:
    return "the qualified tree does not read back";
  case Stop::Optimize:
    return "the rules refuse it";
  }
  return "";
}

struct ExpectedStop {
  std::string_view dialect;
  std::string_view title; // the golden case's title
  Stop stop;
};

// Statements the rules never see, by dialect and golden title. Each joins with USING on tables
// the shop schema does not know: the join error, as no source before the join lists the column.
constexpr ExpectedStop EXPECTED_STOPS[] = {
    {"bigquery", "hyphenated project ending in digits", Stop::Qualify},
    {"bigquery", "corresponding without a side and a side after a join", Stop::Qualify},
    {"snowflake", "directed joins, and directed as a name", Stop::Qualify},
    {"snowflake", "asof join with a match condition", Stop::Qualify},
    {"postgres", "a compiled example model", Stop::Qualify},
};

Stop expected_stop(std::string_view dialect, std::string_view title) {
  for (const auto& expected : EXPECTED_STOPS) {
    if (expected.dialect == dialect && expected.title == title)
      return expected.stop;
  }
  return Stop::None;
}

class RulesOnFixtures : public ::testing::TestWithParam<std::string> {};

TEST_P(RulesOnFixtures, PrintAndReadBackTheSameTree) {
  const std::string name = GetParam();
  Dialect dialect = dialect_named(name);
  auto cases = read_golden(std::string(VELLUMARK_FIXTURES_DIR) + "/sql/" + name + ".sql");
  ASSERT_FALSE(cases.empty());
  SchemaPtr schema = ensure_schema(testing::shop_schema(), dialect);
  std::map<std::string, int> met; // listed titles seen in the file
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.title);
    const Stop expected = expected_stop(name, c.title);
    if (expected != Stop::None)
      ++met[c.title];
    auto tree = parse_one(c.input, dialect);
    Node* root = tree->root();
    Stop stop = Stop::None;
    Stop step = Stop::Qualify;
    std::string why; // what stopped it, for the failure message
    bool same_tree = false;
    try {
      root = qualify_query(root, dialect, schema, testing::lineage_options());
      std::string qualified = generate(root, dialect, false);
      same_tree = equal(parse_one(qualified, dialect)->root(), root);
      if (!same_tree && !reads_back(root, dialect)) {
        stop = Stop::QualifiedReadBack;
        why = qualified;
      } else {
        step = Stop::Optimize;
        root = optimize(root, schema, dialect, optimizer_rules());
      }
    } catch (const OptimizeError& e) {
      stop = step;
      why = e.what();
    }
    EXPECT_EQ(stop_name(stop), stop_name(expected))
        << "{\"" << name << "\", \"" << c.title << "\", Stop::...}: " << why;
    if (stop != Stop::None)
      continue;
    // Text cannot tell a column's qualifier from a struct field: a qualified t.s.f (column s,
    // field f) reads back as the column f of s in t. Such a tree is held to reading back with
    // the same meaning, every other one to reading back as the same tree.
    std::string printed = generate(root, dialect, false);
    auto back = parse_one(printed, dialect);
    if (same_tree)
      EXPECT_TRUE(equal(back->root(), root)) << printed;
    else
      EXPECT_TRUE(reads_back(root, dialect)) << printed;
  }
  for (const auto& expected : EXPECTED_STOPS) {
    if (expected.dialect == name) {
      EXPECT_EQ(met[std::string(expected.title)], 1)
          << "a listed title must name exactly one statement: " << expected.title;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, RulesOnFixtures,
                         ::testing::Values("bigquery", "snowflake", "databricks", "redshift",
                                           "postgres", "duckdb"));

} // namespace
} // namespace vellumark::sql
