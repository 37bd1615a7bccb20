#include <gtest/gtest.h>

#include "helpers.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/builders.hpp"
#include "sql/syntax/errors.hpp"

namespace vellumark::sql {
namespace {

// SELECT * FROM (SELECT * FROM (... FROM t)) nested `depth` times, built directly so that the
// parser's own bound does not stop it first.
Node* nested_selects(Tree& tree, int depth) {
  Node* inner = tree.make(Kind::Table);
  inner->set(Slot::This, make_identifier(tree, "t"));
  for (int i = 0; i < depth; ++i) {
    Node* select = tree.make(Kind::Select);
    select->append(Slot::Expressions, make_column(tree, "a"));
    Node* from = tree.make(Kind::From);
    from->set(Slot::This, inner);
    select->set(Slot::From, from);
    Node* sub = tree.make(Kind::Subquery);
    sub->set(Slot::This, select);
    inner = sub;
  }
  return inner->get(Slot::This);
}

TEST(QualifyDepth, DeepNestingIsAnErrorNotACrash) {
  Tree tree(Dialect::Postgres);
  tree.set_root(nested_selects(tree, 20000));
  EXPECT_THROW(qualify_query(tree.root(), Dialect::Postgres, {}, testing::lineage_options()),
               OptimizeError);
  EXPECT_THROW(build_scope(tree.root()), OptimizeError);

  // Within the bound the same shape qualifies.
  Tree small(Dialect::Postgres);
  small.set_root(nested_selects(small, 50));
  EXPECT_NO_THROW(qualify_query(small.root(), Dialect::Postgres, {}, testing::lineage_options()));
}

TEST(QualifyDepth, AliasChainsThatDoubleAreStopped) {
  // x1 = a + a, x2 = x1 + x1, ...: each reference doubles the copy.
  std::string sql = "SELECT a AS x0";
  for (int i = 1; i <= 40; ++i)
    sql += ", x" + std::to_string(i - 1) + " + x" + std::to_string(i - 1) + " AS x" +
           std::to_string(i);
  sql += " FROM t";
  auto tree = parse_one(sql, Dialect::Snowflake);
  EXPECT_THROW(qualify_query(tree->root(), Dialect::Snowflake, {}, testing::lineage_options()),
               OptimizeError);

  // A short chain stays within bounds; GROUP BY positions that copy it again and again do not.
  std::string grouped = "SELECT a AS x0";
  for (int i = 1; i <= 14; ++i)
    grouped += ", x" + std::to_string(i - 1) + " + x" + std::to_string(i - 1) + " AS x" +
               std::to_string(i);
  grouped += " FROM t GROUP BY 15";
  auto ok = parse_one(grouped, Dialect::Snowflake);
  EXPECT_NO_THROW(qualify_query(ok->root(), Dialect::Snowflake, {}, testing::lineage_options()));
  for (int i = 0; i < 200; ++i)
    grouped += ", 15";
  auto many = parse_one(grouped, Dialect::Snowflake);
  EXPECT_THROW(qualify_query(many->root(), Dialect::Snowflake, {}, testing::lineage_options()),
               OptimizeError);
}

TEST(QualifyDepth, LongChainsAreWalkedWithoutRecursion) {
  std::string unions = "SELECT a FROM t0";
  for (int i = 1; i < 3000; ++i)
    unions += " UNION ALL SELECT a FROM t" + std::to_string(i);
  auto tree = parse_one(unions, Dialect::DuckDB);
  Node* root = qualify_query(tree->root(), Dialect::DuckDB, {}, testing::lineage_options());
  EXPECT_EQ(build_scope(root).scopes().size(), 3001u);
  std::string text = generate(root, Dialect::DuckDB, false);
  EXPECT_EQ(text.rfind("SELECT t2999.a AS a FROM t2999 AS t2999"),
            text.size() - std::string("SELECT t2999.a AS a FROM t2999 AS t2999").size());

  std::string conditions = "SELECT 1 FROM t WHERE a = 0";
  for (int i = 1; i < 20000; ++i)
    conditions += " AND a = " + std::to_string(i);
  auto chain = parse_one(conditions, Dialect::DuckDB);
  EXPECT_NO_THROW(qualify_query(chain->root(), Dialect::DuckDB, {}, QualifyOptions{}));

  // A deep expression made directly (NOT NOT ... a) in a WHERE clause.
  Tree deep(Dialect::Postgres);
  Node* expr = make_column(deep, "a");
  for (int i = 0; i < 100000; ++i)
    expr = make_unary(deep, Kind::Not, expr);
  Node* select = nested_selects(deep, 1);
  Node* where = deep.make(Kind::Where);
  where->set(Slot::This, expr);
  select->set(Slot::Where, where);
  deep.set_root(select);
  EXPECT_NO_THROW(qualify_query(deep.root(), Dialect::Postgres, {}, testing::lineage_options()));
}

} // namespace
} // namespace vellumark::sql
