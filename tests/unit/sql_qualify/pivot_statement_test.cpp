// DuckDB's PIVOT and UNPIVOT statements: their columns bind to the one source without taking a
// qualifier (the warehouse refuses one there), and their output columns are known where the
// IN lists and the source's columns name them.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {
namespace {

using testing::qualified;
using testing::shop_schema;

struct Case {
  const char* sql;
  const char* with_schema; // against the shop schema
  const char* without;     // schema-free run
};

const Case CASES[] = {
    // Implicit row keys written out; the cells named by the IN list, with the alias appended.
    {"SELECT * FROM (PIVOT orders ON customer_id IN ('gold', 'tin') USING sum(amount) AS s) AS p",
     "SELECT p.order_id AS order_id, p.gold_s AS gold_s, p.tin_s AS tin_s FROM (PIVOT orders AS "
     "orders ON customer_id IN ('gold', 'tin') USING sum(amount) AS s GROUP BY order_id) AS p",
     "SELECT * FROM (PIVOT orders AS orders ON customer_id IN ('gold', 'tin') USING sum(amount) AS "
     "s) AS p"},
    // GROUP BY names the keys without the schema; two ON columns combine their values.
    {"WITH p AS (PIVOT_WIDER orders ON customer_id IN ('a'), order_id IN (7, 'X') GROUP BY "
     "amount) SELECT * FROM p",
     "WITH p AS (PIVOT_WIDER orders AS orders ON customer_id IN ('a'), order_id IN (7, 'X') GROUP "
     "BY amount) SELECT p.amount AS amount, p.a_7 AS a_7, p.a_x AS a_x FROM p AS p",
     "WITH p AS (PIVOT_WIDER orders AS orders ON customer_id IN ('a'), order_id IN (7, 'X') GROUP "
     "BY amount) SELECT p.amount AS amount, p.a_7 AS a_7, p.a_x AS a_x FROM p AS p"},
    // count(*) counts rows and chooses no columns: the cells stay known.
    {"SELECT * FROM (PIVOT orders ON customer_id IN (1, 2) USING count(*) AS n GROUP BY amount) AS "
     "p",
     "SELECT p.amount AS amount, p.1_n AS 1_n, p.2_n AS 2_n FROM (PIVOT orders AS orders ON "
     "customer_id IN (1, 2) USING count(*) AS n GROUP BY amount) AS p",
     "SELECT p.amount AS amount, p.1_n AS 1_n, p.2_n AS 2_n FROM (PIVOT orders AS orders ON "
     "customer_id IN (1, 2) USING count(*) AS n GROUP BY amount) AS p"},
    // Values from the data: the outputs stay unknown, so the star stays.
    {"SELECT * FROM (PIVOT orders ON customer_id USING sum(amount)) AS p",
     "SELECT * FROM (PIVOT orders AS orders ON customer_id USING sum(amount) GROUP BY order_id) "
     "AS p",
     "SELECT * FROM (PIVOT orders AS orders ON customer_id USING sum(amount)) AS p"},
    // Two aggregates without aliases are named after the calls as the warehouse prints them.
    {"SELECT * FROM (PIVOT orders ON customer_id IN (1) USING sum(amount), max(amount)) AS p",
     "SELECT * FROM (PIVOT orders AS orders ON customer_id IN (1) USING sum(amount), max(amount) "
     "GROUP BY order_id) AS p",
     "SELECT * FROM (PIVOT orders AS orders ON customer_id IN (1) USING sum(amount), max(amount)) "
     "AS p"},
    // UNPIVOT: the other columns, then the name and value columns; COLUMNS(...) expanded.
    {"SELECT * FROM (UNPIVOT payments ON COLUMNS(* EXCLUDE (payment_id)) INTO NAME k VALUE v) AS u",
     "SELECT u.payment_id AS payment_id, u.k AS k, u.v AS v FROM (UNPIVOT payments AS payments ON "
     "order_id, amount INTO NAME k VALUE v) AS u",
     "SELECT * FROM (UNPIVOT payments AS payments ON COLUMNS(* EXCLUDE (payment_id)) INTO NAME k "
     "VALUE v) AS u"},
    {"WITH u AS (PIVOT_LONGER payments ON COLUMNS('amount')) SELECT * FROM u",
     "WITH u AS (PIVOT_LONGER payments AS payments ON amount) SELECT u.payment_id AS payment_id, "
     "u.order_id AS order_id, u.name AS name, u.value AS value FROM u AS u",
     "WITH u AS (PIVOT_LONGER payments AS payments ON COLUMNS('amount')) SELECT * FROM u AS u"},
    {"SELECT * FROM (UNPIVOT orders ON (order_id, customer_id) AS ids INTO NAME k VALUE a, b) AS u",
     "SELECT u.amount AS amount, u.k AS k, u.a AS a, u.b AS b FROM (UNPIVOT orders AS orders ON "
     "(order_id, customer_id) AS ids INTO NAME k VALUE a, b) AS u",
     "SELECT * FROM (UNPIVOT orders AS orders ON (order_id, customer_id) AS ids INTO NAME k VALUE "
     "a, b) AS u"},
};

TEST(PivotStatement, QualifiesAsTheWarehouseNamesItsColumns) {
  for (const Case& c : CASES) {
    EXPECT_EQ(qualified(c.sql, Dialect::DuckDB, shop_schema()), c.with_schema) << c.sql;
    EXPECT_EQ(qualified(c.sql, Dialect::DuckDB, {}), c.without) << "without schema: " << c.sql;
  }
}

TEST(PivotStatement, IsAQueryLevelReadingItsSource) {
  auto tree = parse_one("WITH c AS (SELECT 1 AS x) PIVOT (SELECT * FROM c) AS s ON x IN (1) "
                        "USING sum(y) GROUP BY z",
                        Dialect::DuckDB);
  ScopeTree scopes = build_scope(tree->root());
  Scope* root = scopes.root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->selected_sources().size(), 1u);
  EXPECT_EQ(root->selected_sources()[0].name, "s");
  ASSERT_NE(root->selected_sources()[0].scope, nullptr);
  std::vector<std::string> names;
  for (const Node* col : root->columns())
    names.emplace_back(col->name());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z"}));
  // Bound to the one source, though written without a qualifier.
  EXPECT_TRUE(root->unqualified_columns().empty());
}

} // namespace
} // namespace vellumark::sql
