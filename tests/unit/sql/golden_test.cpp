// Golden SQL per dialect: every case must parse, print exactly the expected text, and be stable:
// the printed text parses to an equal tree and prints the same text again.
#include <gtest/gtest.h>

#include "golden.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"
#include "sql/syntax/token.hpp"

namespace sql = vellumark::sql;

namespace {

// The suite is parameterised by dialect name, and each instance reads the golden file named after
// its dialect.
class GoldenTest : public ::testing::TestWithParam<std::string> {};

// For each case: parse in the file's dialect, check that no comment was lost, and print in the
// target dialect. When the target is the same dialect, the output is also reparsed to an equal
// tree and must print the same text again.
TEST_P(GoldenTest, ParsesPrintsAndRoundTrips) {
  const std::string dialect_name = GetParam();
  auto dialect = sql::dialect_from_name(dialect_name);
  ASSERT_TRUE(dialect);
  auto cases = read_golden(std::string(VELLUMARK_FIXTURES_DIR) + "/sql/" + dialect_name + ".sql");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.title);
    // A to= word picks another print dialect. An unknown name stops the whole test through
    // ASSERT_TRUE, not just the case.
    auto target = c.to.empty() ? dialect : sql::dialect_from_name(c.to);
    ASSERT_TRUE(target);
    std::unique_ptr<sql::Tree> tree;
    try {
      tree = sql::parse_one(c.input, *dialect);
    } catch (const sql::ParseError& e) {
      ADD_FAILURE() << "ParseError: " << e.what();
      continue;
    }
    // Every comment of the text is attached to some node.
    size_t written = 0, kept = 0;
    // The tokenizer's leading and trailing comments are counted. A comment the tree drops or
    // duplicates makes the two totals differ.
    for (const sql::Token& t : sql::tokenize(c.input, sql::dialect_spec(*dialect)))
      written += t.comments.size() + t.trailing.size();
    for (const sql::Node* n : sql::walk_preorder(tree->root()))
      kept += n->comments.size();
    EXPECT_EQ(kept, written);
    std::string out = sql::generate(tree->root(), *target, c.comments);
    EXPECT_EQ(out, c.expected);
    // Output printed for another dialect is not reparsed, because the reparse would use the source
    // dialect.
    if (*target != *dialect)
      continue;
    std::unique_ptr<sql::Tree> again;
    try {
      again = sql::parse_one(out, *dialect);
    } catch (const sql::ParseError& e) {
      ADD_FAILURE() << "output does not parse again: " << e.what();
      continue;
    }
    // On mismatch, both tree structures are printed one under the other to show where they differ.
    EXPECT_TRUE(sql::equal(tree->root(), again->root())) << sql::structure(tree->root()) << "\n"
                                                         << sql::structure(again->root());
    EXPECT_EQ(sql::generate(again->root(), *dialect, c.comments), out);
  }
}

// Constructs every dialect shares read and print the same way in each of them.
TEST(GoldenCommon, SharedConstructsInEveryDialect) {
  // Every case of common.sql runs in all seven dialects. Comments are always off and any to= word
  // is ignored. Each output must match, parse again, and give an equal tree.
  auto cases = read_golden(std::string(VELLUMARK_FIXTURES_DIR) + "/sql/common.sql");
  ASSERT_FALSE(cases.empty());
  for (const char* name :
       {"neutral", "bigquery", "snowflake", "databricks", "redshift", "postgres", "duckdb"}) {
    sql::Dialect dialect = *sql::dialect_from_name(name);
    for (const GoldenCase& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.file + ":" + std::to_string(c.line));
      try {
        auto tree = sql::parse_one(c.input, dialect);
        std::string out = sql::generate(tree->root(), dialect, false);
        EXPECT_EQ(out, c.expected);
        auto again = sql::parse_one(out, dialect);
        EXPECT_TRUE(sql::equal(tree->root(), again->root()));
      } catch (const sql::ParseError& e) {
        ADD_FAILURE() << "ParseError: " << e.what();
      }
    }
  }
}

// The name generator uses the dialect itself, so a failure reads as
// Dialects/GoldenTest.ParsesPrintsAndRoundTrips/duckdb instead of an index.
INSTANTIATE_TEST_SUITE_P(Dialects, GoldenTest,
                         ::testing::Values("neutral", "bigquery", "snowflake", "databricks",
                                           "redshift", "postgres", "duckdb"),
                         [](const auto& info) { return info.param; });

} // namespace
