/*
 * Checks what build_scope makes of a parsed query: which scopes exist, the order they come in,
 * their kinds, and what each one reads. Inner scopes always come before the scope they sit in, and
 * the root comes last. The helpers turn nodes and sources into strings, so expectations compare
 * generated SQL text and names in order rather than node pointers. The last test builds scopes
 * from nodes inside a larger tree, and from one that has been detached from it.
 */
#include <gtest/gtest.h>

#include "sql/scope/scope.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace vellumark::sql {
namespace {

// Renders a node in the Neutral dialect, so the expected texts do not depend on the dialect the
// query was parsed in.
std::string text(const Node* n) {
  return generate(n, Dialect::Neutral, false);
}

// Keeps the input order, so each comparison also checks the order in which a scope lists its
// nodes.
std::vector<std::string> texts(const std::vector<Node*>& nodes) {
  std::vector<std::string> out;
  for (const Node* n : nodes)
    out.push_back(text(n));
  return out;
}

// Gives the name of each selected source, in selection order.
std::vector<std::string> source_names(const Scope& s) {
  std::vector<std::string> out;
  for (const Source& src : s.selected_sources())
    out.push_back(src.name);
  return out;
}

using Strings = std::vector<std::string>;

// Four scopes: the CTE body, the derived table in FROM, the EXISTS subquery in WHERE, and then the
// root.
TEST(Scope, InnerScopesComeFirstInQueryOrder) {
  auto tree = parse_one(
      "WITH c AS (SELECT a FROM t) SELECT x FROM (SELECT b FROM u) AS d JOIN c ON d.b = c.a "
      "WHERE EXISTS (SELECT 1 FROM v)",
      Dialect::Postgres);
  ScopeTree scopes = build_scope(tree->root());
  ASSERT_EQ(scopes.scopes().size(), 4u);
  std::vector<ScopeKind> kinds;
  for (Scope* s : scopes.scopes())
    kinds.push_back(s->kind());
  EXPECT_EQ(kinds, (std::vector<ScopeKind>{ScopeKind::Cte, ScopeKind::DerivedTable,
                                           ScopeKind::Subquery, ScopeKind::Root}));
  EXPECT_EQ(text(scopes.scopes()[0]->expression()), "SELECT a FROM t");
  EXPECT_EQ(text(scopes.scopes()[1]->expression()), "SELECT b FROM u");
  Scope* root = scopes.root();
  EXPECT_EQ(root->expression(), tree->root());
  // The root keeps its inner scopes in separate lists by kind, each pointing at the same Scope
  // objects as scopes().
  EXPECT_EQ(root->cte_scopes(), std::vector<Scope*>{scopes.scopes()[0]});
  EXPECT_EQ(root->derived_table_scopes(), std::vector<Scope*>{scopes.scopes()[1]});
  EXPECT_EQ(root->subquery_scopes(), std::vector<Scope*>{scopes.scopes()[2]});
  // The join's source is the CTE's scope; the derived table's is its own.
  ASSERT_EQ(source_names(*root), (Strings{"d", "c"}));
  // Source "c" (index 1) resolves to the CTE's scope at index 0, while "d" (index 0) is the
  // derived table's scope at index 1.
  EXPECT_EQ(root->selected_sources()[1].scope, scopes.scopes()[0]);
  EXPECT_EQ(root->selected_sources()[0].scope, scopes.scopes()[1]);
  EXPECT_EQ(root->joins().size(), 1u);
}

// Each of the three SELECTs in the chain gets one SetBranch scope, and the root comes fourth.
TEST(Scope, SetOperationChainGivesOneBranchScopeEach) {
  auto tree = parse_one("SELECT a FROM t UNION SELECT b FROM u UNION ALL SELECT c FROM w",
                        Dialect::Postgres);
  ScopeTree scopes = build_scope(tree->root());
  ASSERT_EQ(scopes.scopes().size(), 4u);
  Strings branches;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(scopes.scopes()[i]->kind(), ScopeKind::SetBranch);
    branches.push_back(text(scopes.scopes()[i]->expression()));
  }
  EXPECT_EQ(branches, (Strings{"SELECT a FROM t", "SELECT b FROM u", "SELECT c FROM w"}));
  EXPECT_EQ(scopes.root()->union_scopes().size(), 3u);
  // The root's output names are those of the first branch, so the result is "a" alone.
  EXPECT_EQ(*scopes.root()->output_names(), Strings{"a"});
}

// Every FROM form counts as a source: a join target, named by its table without the "s." schema;
// the UNNEST and LATERAL aliases; and a function with no alias, named by the function itself.
TEST(Scope, SourcesOfEveryKindInSelectionOrder) {
  auto tree = parse_one("SELECT 1 FROM t AS x JOIN s.u ON TRUE, UNNEST(x.arr) AS n(v), "
                        "LATERAL (SELECT 1) AS l, generate_series(1, 3)",
                        Dialect::Postgres);
  Scope* root = nullptr;
  ScopeTree scopes = build_scope(tree->root());
  root = scopes.root();
  EXPECT_EQ(source_names(*root), (Strings{"x", "u", "n", "l", "generate_series"}));
  // The plain table is a table source, the UNNEST source "n" is not, and the LATERAL subquery "l"
  // carries its own scope.
  EXPECT_TRUE(root->selected_sources()[0].is_table());
  EXPECT_FALSE(root->selected_sources()[2].is_table());
  EXPECT_NE(root->selected_sources()[3].scope, nullptr);
}

// Columns inside the select-list subquery and the IN subquery belong to those scopes, not to the
// root.
TEST(Scope, ColumnsBelongToTheirOwnLevel) {
  auto tree =
      parse_one("SELECT a, (SELECT b FROM u) AS s FROM t WHERE c IN (SELECT d FROM v) ORDER BY s",
                Dialect::Postgres);
  ScopeTree scopes = build_scope(tree->root());
  Scope* root = scopes.root();
  EXPECT_EQ(texts(root->columns()), (Strings{"a", "c", "s"}));
  // The ORDER BY item names an output, not a source column.
  EXPECT_EQ(texts(root->unqualified_columns()), (Strings{"a", "c"}));
  // find_all at the root stops at inner scopes as well, giving the same three columns as
  // columns().
  EXPECT_EQ(texts(root->find_all({Kind::Column})), (Strings{"a", "c", "s"}));
  // The select-list subquery comes first, then the one in WHERE, in query order.
  ASSERT_EQ(root->subquery_scopes().size(), 2u);
  EXPECT_EQ(texts(root->subquery_scopes()[0]->columns()), Strings{"b"});
  EXPECT_EQ(texts(root->subquery_scopes()[1]->columns()), Strings{"d"});
}

// A qualified column whose qualifier names no source in its own scope is external. Inside the
// subquery t.a is external and makes it correlated. At the root, z.q is external because there is
// no source z, but a root scope is not a correlated subquery.
TEST(Scope, ExternalColumnsAndCorrelation) {
  auto tree =
      parse_one("SELECT t.a, z.q FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.x = t.a AND y = 1)",
                Dialect::Postgres);
  ScopeTree scopes = build_scope(tree->root());
  Scope* sub = scopes.scopes()[0];
  EXPECT_EQ(texts(sub->external_columns()), Strings{"t.a"});
  EXPECT_EQ(texts(sub->unqualified_columns()), Strings{"y"});
  EXPECT_TRUE(sub->is_correlated_subquery());
  Scope* root = scopes.root();
  EXPECT_EQ(texts(root->external_columns()), Strings{"z.q"});
  EXPECT_FALSE(root->is_correlated_subquery());
}

// The pivot's aggregate and FOR columns are not listed as root columns. In the lambda, the
// parameter x is bound by the lambda, so only xs and k remain.
TEST(Scope, PivotsAndLambdaParameters) {
  auto tree = parse_one("SELECT * FROM sales PIVOT(SUM(amount) FOR quarter IN ('Q1', 'Q2')) AS p",
                        Dialect::Snowflake);
  ScopeTree scopes = build_scope(tree->root());
  EXPECT_EQ(scopes.root()->pivots().size(), 1u);
  EXPECT_EQ(source_names(*scopes.root()), Strings{"p"});
  EXPECT_TRUE(scopes.root()->columns().empty());

  auto lambda = parse_one("SELECT list_transform(xs, x -> x + k) FROM t", Dialect::DuckDB);
  ScopeTree ls = build_scope(lambda->root());
  EXPECT_EQ(texts(ls.root()->columns()), (Strings{"xs", "k"}));
}

// Names in EXCEPT and RENAME are not columns; only b, read inside the REPLACE expression, is.
TEST(Scope, StarModifiersNameColumnsExceptReplaceExpressions) {
  auto tree = parse_one("SELECT * EXCEPT (a) REPLACE (b * 2 AS c), t.* RENAME (d AS e) FROM t",
                        Dialect::Snowflake);
  ScopeTree scopes = build_scope(tree->root());
  EXPECT_EQ(texts(scopes.root()->columns()), Strings{"b"});
}

// An attached CTE body gives two scopes: itself as Root, and its scalar subquery.
TEST(Scope, InnerNodeAsRoot) {
  auto tree = parse_one("WITH c AS (SELECT a FROM t WHERE b > (SELECT 1)) SELECT * FROM c "
                        "UNION SELECT x FROM u",
                        Dialect::Postgres);
  Node* cte = find_first(tree->root(), Kind::Cte);
  // Slot::This holds the CTE's body query.
  Node* body = cte->get(Slot::This);
  ScopeTree attached = build_scope(body);
  ASSERT_EQ(attached.scopes().size(), 2u);
  EXPECT_EQ(attached.root()->expression(), body);
  EXPECT_EQ(attached.root()->kind(), ScopeKind::Root);
  EXPECT_EQ(texts(attached.root()->columns()), (Strings{"a", "b"}));

  // Once detached, the body still resolves its own source t.
  body->detach();
  ScopeTree detached = build_scope(body);
  EXPECT_EQ(detached.root()->expression(), body);
  EXPECT_EQ(source_names(*detached.root()), Strings{"t"});

  // Slot::Expression of the UNION is its right operand, which has no inner query, hence one scope.
  Node* second = tree->root()->get(Slot::Expression);
  ScopeTree operand = build_scope(second);
  ASSERT_EQ(operand.scopes().size(), 1u);
  EXPECT_EQ(texts(operand.root()->columns()), Strings{"x"});

  // A column is not a query, so no scope is built for it.
  EXPECT_TRUE(build_scope(find_first(tree->root(), Kind::Column)).empty());
}

} // namespace
} // namespace vellumark::sql
