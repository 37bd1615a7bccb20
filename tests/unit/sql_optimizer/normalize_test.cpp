/*
 * Runs the normalize rule alone through after_rule, which returns the printed output. Each result
 * is compared with expected text, or with qualified_only as the unrewritten baseline. The cases
 * cover conditions that are rewritten, conditions that are left, the size bound that stops a
 * rewrite, and inputs long or deep enough to strain recursion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_harness.hpp"
#include "sql/optimizer/rules.hpp"

namespace vellumark::sql {
namespace {

using testing::after_rule;
using testing::qualified_only;

struct Case {
  Dialect dialect;
  const char* sql;
  const char* expected;
};

TEST(Normalize, ConditionsBecomeAndsOfOrsWhereverTheyStand) {
  // Each rewrite distributes OR over AND, so (A AND B) OR C becomes (A OR C) AND (B OR C). This
  // happens in WHERE, under NOT without moving the NOT, in ON, in HAVING and in a select-list
  // value. In the Redshift case the clause (order_id = 1 OR order_id = 1) prints as just
  // o.order_id = 1.
  const std::vector<Case> cases{
      {Dialect::Postgres,
       "SELECT o.order_id FROM orders AS o WHERE (o.amount > 6 AND o.customer_id < 2) OR "
       "o.customer_id = 3",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE (o.amount > 6 OR o.customer_id = 3) "
       "AND (o.customer_id < 2 OR o.customer_id = 3)"},
      {Dialect::Snowflake,
       "SELECT o.order_id FROM orders AS o WHERE NOT ((o.amount > 6 AND o.customer_id < 2) OR "
       "o.customer_id = 3)",
       "SELECT O.ORDER_ID AS ORDER_ID FROM ORDERS AS O WHERE NOT ((O.AMOUNT > 6 OR O.CUSTOMER_ID "
       "= 3) AND (O.CUSTOMER_ID < 2 OR O.CUSTOMER_ID = 3))"},
      {Dialect::BigQuery,
       "SELECT o.order_id FROM orders AS o JOIN payments AS p ON (p.order_id = o.order_id AND "
       "p.amount > 5) OR o.amount IS NULL",
       "SELECT o.order_id AS order_id FROM orders AS o JOIN payments AS p ON (p.order_id = "
       "o.order_id OR o.amount IS NULL) AND (p.amount > 5 OR o.amount IS NULL)"},
      {Dialect::DuckDB,
       "SELECT o.customer_id FROM orders AS o GROUP BY o.customer_id HAVING (COUNT(*) > 1 AND "
       "o.customer_id > 0) OR o.customer_id IS NULL",
       "SELECT o.customer_id AS customer_id FROM orders AS o GROUP BY o.customer_id HAVING "
       "(COUNT(*) > 1 OR o.customer_id IS NULL) AND (o.customer_id > 0 OR o.customer_id IS NULL)"},
      {Dialect::Databricks,
       "SELECT o.order_id, (o.amount > 6 AND o.customer_id < 2) OR o.customer_id IS NULL AS flag "
       "FROM orders AS o",
       "SELECT o.order_id AS order_id, (o.amount > 6 OR o.customer_id IS NULL) AND "
       "(o.customer_id < 2 OR o.customer_id IS NULL) AS flag FROM orders AS o"},
      {Dialect::Redshift,
       "SELECT o.order_id FROM orders AS o WHERE (o.order_id = 1 AND o.amount = 2) OR (o.order_id "
       "= 1 AND o.customer_id = 3)",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE o.order_id = 1 AND (o.order_id = 1 "
       "OR o.customer_id = 3) AND (o.amount = 2 OR o.order_id = 1) AND (o.amount = 2 OR "
       "o.customer_id = 3)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(after_rule(c.sql, c.dialect, normalize), c.expected) << c.sql;
}

TEST(Normalize, LeavesConditionsAlreadyInNormalFormOrUnsafeToCopy) {
  // The first case is already an AND of ORs. In the second, distributing would copy RANDOM() < 0.5
  // into two clauses, each drawing its own value.
  const std::vector<Case> cases{
      {Dialect::Postgres,
       "SELECT o.order_id FROM orders AS o WHERE (o.amount > 6 OR o.customer_id = 3) AND "
       "o.order_id < 5",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE (o.amount > 6 OR o.customer_id = 3) "
       "AND o.order_id < 5"},
      {Dialect::DuckDB,
       "SELECT o.order_id FROM orders AS o WHERE (o.amount > 6 AND o.customer_id < 2) OR RANDOM() "
       "< 0.5",
       "SELECT o.order_id AS order_id FROM orders AS o WHERE (o.amount > 6 AND o.customer_id < "
       "2) OR RANDOM() < 0.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(after_rule(c.sql, c.dialect, normalize), c.expected) << c.sql;
}

// Builds count ANDed pairs joined by OR. For count 2 the WHERE is (o.order_id = 0 AND o.amount =
// 0) OR (o.order_id = 1 AND o.amount = 1).
std::string ors_of_pairs(int count) {
  std::string where;
  for (int i = 0; i < count; ++i)
    where += (i ? " OR " : "") + std::string("(o.order_id = ") + std::to_string(i) +
             " AND o.amount = " + std::to_string(i) + ")";
  return "SELECT o.order_id FROM orders AS o WHERE " + where;
}

TEST(Normalize, ConditionsWhoseNormalFormWouldBlowUpStayAsWritten) {
  // Five pairs give 32 clauses of five operands (160 in all): past the bound.
  std::string five = ors_of_pairs(5);
  EXPECT_TRUE(after_rule(five, Dialect::Postgres, normalize) ==
              qualified_only(five, Dialect::Postgres));
  // Four pairs give 16 clauses of four operands: rewritten.
  std::string four = ors_of_pairs(4);
  std::string out = after_rule(four, Dialect::Postgres, normalize);
  EXPECT_NE(out, qualified_only(four, Dialect::Postgres));
  // The first clause takes order_id from every pair, and it must start right after the six
  // characters of WHERE and its space.
  EXPECT_EQ(out.find("(o.order_id = 0 OR o.order_id = 1 OR o.order_id = 2 OR o.order_id = 3)"),
            out.find("WHERE ") + 6)
      << out;
}

// The AND chain is already in normal form. The OR chain would distribute into two clauses of 20001
// operands each.
TEST(Normalize, LongChainsAreWalkedWithoutRecursion) {
  std::string ands = "SELECT o.order_id FROM orders AS o WHERE (o.amount = 0 OR o.amount = 1)";
  std::string ors = "SELECT o.order_id FROM orders AS o WHERE (o.amount = 0 AND o.amount = 1)";
  for (int i = 0; i < 20000; ++i) {
    ands += " AND o.order_id = " + std::to_string(i);
    ors += " OR o.order_id = " + std::to_string(i);
  }
  // Both are left as they are (the second is past the bound); the outputs are too long to show.
  for (const std::string& sql : {ands, ors})
    EXPECT_TRUE(after_rule(sql, Dialect::DuckDB, normalize) ==
                qualified_only(sql, Dialect::DuckDB));
}

TEST(Normalize, DeeplyNestedConditionsEndWithoutExhaustingTheStack) {
  // Each level alternates AND and OR inside parentheses, near the parser's nesting bound. The
  // whole is past the size bound; the innermost levels are small enough to be rewritten.
  std::string condition = "o.order_id = 0";
  // Odd i wraps with AND and even i with OR, so the outermost level, i = 119, is an AND and the
  // next, 118, is an OR.
  for (int i = 1; i < 120; ++i)
    condition =
        "o.order_id = " + std::to_string(i) + (i % 2 ? " AND (" : " OR (") + condition + ")";
  std::string sql = "SELECT o.order_id FROM orders AS o WHERE " + condition;
  std::string out = after_rule(sql, Dialect::Postgres, normalize);
  // The outer levels keep exactly their written text.
  EXPECT_NE(out.find("WHERE o.order_id = 119 AND (o.order_id = 118 OR ("), std::string::npos);
  // In the written form every OR is followed by a parenthesis, so OR o.order_id = 2 can only
  // appear if the inner levels were rewritten.
  EXPECT_NE(out.find("OR o.order_id = 4 OR o.order_id = 2 OR (o.order_id = 0))"),
            std::string::npos);
}

} // namespace
} // namespace vellumark::sql
