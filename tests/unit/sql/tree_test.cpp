// The syntax tree API that rewrites rely on: appearance order, parent links, breadth-first search
// with detaching, replace, transform, builders, copy and the structural printout.
#include <gtest/gtest.h>

#include "sql/syntax/builders.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;
using sql::Kind;
using sql::Slot;

namespace {

// alias_or_name of each node, in order.
std::vector<std::string> names(const std::vector<sql::Node*>& nodes) {
  std::vector<std::string> out;
  for (const sql::Node* n : nodes)
    out.emplace_back(n->alias_or_name());
  return out;
}

TEST(Tree, ChildrenInAppearanceOrderWithParentLinks) {
  auto tree = sql::parse_one(
      "WITH c AS (SELECT 1 AS x) SELECT a, b FROM t JOIN u ON t.k = u.k WHERE a > 1 GROUP BY a "
      "HAVING COUNT(*) > 1 QUALIFY ROW_NUMBER() OVER (ORDER BY a) = 1 ORDER BY a LIMIT 5",
      sql::Dialect::Snowflake);
  sql::Node* root = tree->root();
  std::vector<Kind> kinds;
  for (sql::Node* k : root->kids)
    kinds.push_back(k->kind);
  // Children follow their order in the text, each in its own slot, not grouped by kind.
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::With, Kind::Column, Kind::Column, Kind::From,
                                      Kind::Join, Kind::Where, Kind::Group, Kind::Having,
                                      Kind::Qualify, Kind::Order, Kind::Limit}));
  // Every child's parent link must point back to the node that holds it, at every depth, and the
  // root has none.
  for (sql::Node* n : sql::walk_preorder(root)) {
    for (sql::Node* k : n->kids)
      EXPECT_EQ(k->parent, n);
  }
  EXPECT_EQ(root->parent, nullptr);
  auto items = root->list(Slot::Expressions);
  EXPECT_EQ(items[0]->output_name(), "a");
  sql::Node* inner = sql::find_first(root, Kind::Cte)->get(Slot::This);
  EXPECT_EQ(inner->list(Slot::Expressions)[0]->output_name(), "x");
  // find_ancestor returns the nearest ancestor of any listed kind, here the CTE that holds the
  // inner SELECT.
  EXPECT_EQ(inner->list(Slot::Expressions)[0]->find_ancestor({Kind::Cte, Kind::Subquery}),
            sql::find_first(root, Kind::Cte));
  auto columns = sql::find_all(root, Kind::Column);
  // find_all does not return columns in text order: the third a comes before the join keys k.
  EXPECT_EQ(names(columns), (std::vector<std::string>{"a", "b", "a", "k", "k", "a", "a", "a"}));
}

TEST(Tree, BreadthFirstSearchSurvivesDetachingFoundNodes) {
  auto tree = sql::parse_one(
      "WITH a AS (WITH inner_cte AS (SELECT 1 AS x) SELECT x FROM inner_cte), b AS (SELECT 2 AS y) "
      "SELECT * FROM a, b",
      sql::Dialect::Neutral);
  std::vector<std::string> seen;
  // The first found nodes are detached during the loop, yet the nested inner_cte under a is still
  // returned, and detach clears each parent link.
  for (sql::Node* cte : sql::find_all(tree->root(), Kind::Cte)) {
    seen.emplace_back(cte->alias());
    cte->detach();
    EXPECT_EQ(cte->parent, nullptr);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "inner_cte"}));
  // The emptied WITH stays in the tree and prints with nothing after it, hence the double space.
  EXPECT_EQ(sql::generate(tree->root(), sql::Dialect::Neutral), "WITH  SELECT * FROM a, b");
  // The callback walk reads children after the visit, so it also reaches detached subtrees.
  auto tree2 =
      sql::parse_one("WITH a AS (WITH i AS (SELECT 1) SELECT 1) SELECT 1", sql::Dialect::Neutral);
  seen.clear();
  // Returning true keeps the walk going. i is still visited after its parent CTE a has been
  // detached.
  sql::bfs(tree2->root(), [&](sql::Node* n) {
    if (n->is(Kind::Cte)) {
      seen.emplace_back(n->alias());
      n->detach();
    }
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "i"}));
}

TEST(Tree, WindowNamesAndReferences) {
  auto tree = sql::parse_one(
      "SELECT SUM(a) OVER w, RANK() OVER (ORDER BY b) FROM t WINDOW w AS (PARTITION BY c)",
      sql::Dialect::Neutral);
  auto windows = sql::find_all(tree->root(), Kind::Window);
  ASSERT_EQ(windows.size(), 3u);
  // Windows from the two OVER clauses come first and the WINDOW clause definition last. Only the
  // definition has a name, and only the reference OVER w has an alias.
  EXPECT_EQ(windows[0]->name(), "");
  EXPECT_EQ(windows[0]->alias(), "w"); // OVER w refers to the definition
  EXPECT_EQ(windows[1]->name(), "");
  EXPECT_EQ(windows[1]->alias(), "");
  EXPECT_EQ(windows[2]->name(), "w"); // the WINDOW clause definition
  EXPECT_EQ(windows[2]->alias(), "");
}

TEST(Tree, UnionIsALeftDeepChain) {
  auto tree = sql::parse_one("SELECT 1 UNION SELECT 2 UNION ALL SELECT 3", sql::Dialect::Neutral);
  // Chains fold to the left. The top Union's This is the inner Union, and its Expression is the
  // last SELECT.
  sql::Node* top = tree->root();
  ASSERT_TRUE(top->is(Kind::Union));
  EXPECT_TRUE(top->get(Slot::This)->is(Kind::Union));
  EXPECT_TRUE(top->get(Slot::Expression)->is(Kind::Select));
  EXPECT_EQ(sql::find_all(top, Kind::Union).size(), 2u);
}

TEST(Tree, ReplaceDetachAndBuilders) {
  auto tree =
      sql::parse_one("SELECT id, a.x FROM a JOIN b USING (id) WHERE id > 0", sql::Dialect::Neutral);
  sql::Tree& t = *tree;
  sql::Node* join = sql::find_first(t.root(), Kind::Join);
  join->clear(Slot::Using);
  // USING (id) is turned into an explicit ON a.id = b.id built from builders.
  join->set(Slot::On, sql::make_and(t, {sql::make_eq(t, sql::make_column(t, "id", "a"),
                                                     sql::make_column(t, "id", "b"))}));
  // Rewrites the unqualified id columns into COALESCE(a.id, b.id). Qualified columns such as a.x
  // and the new ON keys are skipped.
  for (sql::Node* col : sql::find_all(t.root(), Kind::Column)) {
    if (!col->table_name().empty() || col->parent->is(Kind::Eq))
      continue;
    sql::Node* coalesce =
        sql::make_coalesce(t, {sql::make_column(t, "id", "a"), sql::make_column(t, "id", "b")});
    // In the select list the COALESCE is aliased to id, so the output column keeps its name. In
    // WHERE it replaces the column bare.
    if (col->parent->is(Kind::Select))
      col->replace(sql::make_alias(t, coalesce, "id"));
    else
      col->replace(coalesce);
  }
  EXPECT_EQ(sql::generate(t.root(), sql::Dialect::Neutral),
            "SELECT COALESCE(a.id, b.id) AS id, a.x FROM a JOIN b ON a.id = b.id WHERE "
            "COALESCE(a.id, b.id) > 0");
  // An AND chain of several conditions is left-deep; builders parenthesize by precedence.
  sql::Node* chain = sql::make_and(
      t, {sql::make_binary(t, Kind::Or, sql::make_column(t, "p"), sql::make_column(t, "q")),
          sql::make_column(t, "r"), sql::make_column(t, "s")});
  // make_and folds left. The Or term gets parentheses because it binds looser than AND.
  EXPECT_EQ(sql::generate(chain, sql::Dialect::Neutral), "(p OR q) AND r AND s");
  EXPECT_TRUE(chain->get(Slot::This)->is(Kind::And));
  // An empty condition list builds no node at all.
  EXPECT_EQ(sql::make_and(t, {}), nullptr);
  // A name with a space is quoted in the dialect's style, which is backquotes for BigQuery.
  EXPECT_EQ(sql::generate(sql::make_identifier(t, "my col"), sql::Dialect::BigQuery), "`my col`");
}

TEST(Tree, TransformRewritesInPlaceAndSkipsReplacedSubtrees) {
  auto tree = sql::parse_one("SELECT \"A\".\"B\", f(\"C\") FROM \"S\".\"T\" AS \"X\"",
                             sql::Dialect::Postgres);
  int visited_under_function = 0;
  // Calls the callback on each node and puts its return value in that node's place. Identifiers
  // under a Table become unquoted copies (the false argument); quoted output still shows on the
  // alias "X", whose parent is not a Table.
  sql::transform(tree->root(), [&](sql::Node* n) -> sql::Node* {
    if (n->parent && n->parent->is(Kind::Function))
      ++visited_under_function;
    if (n->is(Kind::Identifier) && n->parent && n->parent->is(Kind::Table))
      return sql::make_identifier(*n->owner, n->text, false);
    if (n->is(Kind::Function))
      return sql::make_column(*n->owner, "replaced");
    return n;
  });
  // A replaced node's old subtree is never visited, so nothing under f(...) was seen.
  EXPECT_EQ(visited_under_function, 0);
  EXPECT_EQ(sql::generate(tree->root(), sql::Dialect::Postgres),
            "SELECT \"A\".\"B\", replaced FROM S.T AS \"X\"");
  sql::Node* none = nullptr;
  // A null root comes back as null without calling the callback.
  EXPECT_EQ(sql::transform(none, [](sql::Node* n) { return n; }), nullptr);
}

TEST(Tree, ANodeCanBeReplacedByItsOwnChild) {
  auto tree = sql::parse_one("SELECT ((a)) + (b) FROM t", sql::Dialect::Neutral);
  sql::Node* outer = sql::find_first(tree->root(), Kind::Paren);
  // The inner Paren moves up into the outer one's place, so ((a)) becomes (a).
  outer->replace(outer->get(Slot::This)); // ((a)) -> (a)
  EXPECT_EQ(sql::generate(tree->root(), sql::Dialect::Neutral), "SELECT (a) + (b) FROM t");
  // Removes every remaining Paren. Afterwards the parent links must still agree at every node.
  sql::transform(tree->root(),
                 [](sql::Node* n) { return n->is(Kind::Paren) ? n->get(Slot::This) : n; });
  EXPECT_EQ(sql::generate(tree->root(), sql::Dialect::Neutral), "SELECT a + b FROM t");
  for (sql::Node* n : sql::walk_preorder(tree->root()))
    for (sql::Node* k : n->kids)
      EXPECT_EQ(k->parent, n);
}

TEST(Tree, LongChainsWithCommentsPrintWithoutTruncation) {
  sql::Tree t(sql::Dialect::Neutral);
  std::vector<sql::Node*> terms;
  // 5000 columns make a left-deep AND chain of 4999 And nodes, each given the comment "x".
  for (int i = 0; i < 5000; ++i)
    terms.push_back(sql::make_column(t, "c" + std::to_string(i)));
  sql::Node* chain = sql::make_and(t, terms);
  for (sql::Node* n = chain; n->is(Kind::And); n = n->get(Slot::This))
    n->comments = {"x"};
  std::string out = sql::generate(chain, sql::Dialect::Neutral, true);
  EXPECT_EQ(out.find("..."), std::string::npos);
  EXPECT_EQ(out.find("c0 AND c1 AND"), 4999u * 8) << out.substr(0, 100); // 4999 notes first
  // The commented text must parse back into the same 4999 And nodes.
  auto tree = sql::parse_one("SELECT 1 WHERE " + out, sql::Dialect::Neutral);
  EXPECT_EQ(sql::find_all(tree->root(), Kind::And).size(), 4999u);
}

TEST(Tree, SliceFromABindParameterReadsBack) {
  // Built trees can start a slice with :p; printed bare it would read back as a slice ending at p.
  auto tree = sql::parse_one("SELECT x[lo:], x[lo:hi], x[: :hi] FROM t", sql::Dialect::Snowflake);
  // Columns lo and hi are replaced by bind parameters named :lo and :hi.
  for (sql::Node* col : sql::find_all(tree->root(), Kind::Column))
    if (col->name() == "lo")
      col->replace(tree->make(Kind::Parameter, ":lo"));
  for (sql::Node* col : sql::find_all(tree->root(), Kind::Column))
    if (col->name() == "hi")
      col->replace(tree->make(Kind::Parameter, ":hi"));
  std::string out = sql::generate(tree->root(), sql::Dialect::Snowflake);
  // Only :lo at the start of a slice gets parentheses. :hi after ": " and the x[: :hi] form print
  // unchanged.
  EXPECT_EQ(out, "SELECT x[(:lo):], x[(:lo): :hi], x[: :hi] FROM t");
  auto again = sql::parse_one(out, sql::Dialect::Snowflake);
  // Reprinting the reparsed tree must give the same text.
  EXPECT_EQ(sql::generate(again->root(), sql::Dialect::Snowflake), out);
}

TEST(Tree, CopyIsDeepAndEqual) {
  auto tree = sql::parse_one("SELECT a /* note */ + 1 AS b FROM t", sql::Dialect::Neutral);
  auto copy = sql::copy_tree(*tree);
  // The copy is equal to the original and prints the same, comments included.
  EXPECT_TRUE(sql::equal(tree->root(), copy->root()));
  EXPECT_EQ(sql::generate(*copy), sql::generate(*tree));
  // Changing the copy leaves the original alone, which shows no node is shared.
  sql::find_first(copy->root(), Kind::Column)->get(Slot::This)->text = "changed";
  EXPECT_FALSE(sql::equal(tree->root(), copy->root()));
  EXPECT_EQ(sql::find_first(tree->root(), Kind::Column)->name(), "a");
  // deep_copy makes a subtree copy inside the same tree with no parent, which can be printed on
  // its own.
  sql::Node* sub = sql::deep_copy(sql::find_first(tree->root(), Kind::Add), *tree);
  EXPECT_EQ(sub->parent, nullptr);
  EXPECT_EQ(sql::generate(sub, sql::Dialect::Neutral, false), "a + 1");
}

TEST(Tree, StructuralPrintoutOpensEveryNodeWithItsKind) {
  auto tree = sql::parse_one("SELECT t.a AS x, f(b) FROM t", sql::Dialect::Neutral);
  auto items = tree->root()->list(Slot::Expressions);
  // Each node prints as its kind followed by "slot: value" pairs, with Identifier nodes also
  // showing whether they are quoted.
  EXPECT_EQ(sql::structure(items[0]),
            "(ALIAS this: (COLUMN table: (IDENTIFIER this: t, quoted: false), this: (IDENTIFIER "
            "this: a, quoted: false)), alias: (IDENTIFIER this: x, quoted: false))");
  std::string fn = sql::structure(items[1]);
  // rfind with position 0 only matches at the start, so this checks that the printout opens with
  // "(FUNCTION ".
  EXPECT_EQ(fn.rfind("(FUNCTION ", 0), 0u) << fn;
}

TEST(Tree, CommentsAttachToNodesAndCanBeLeftOut) {
  auto tree =
      sql::parse_one("-- lead\nSELECT a, -- about b\n b FROM t /* tail */", sql::Dialect::Neutral);
  EXPECT_EQ(sql::generate(tree->root(), sql::Dialect::Neutral, false), "SELECT a, b FROM t");
  EXPECT_EQ(sql::generate(tree->root(), sql::Dialect::Neutral, true),
            "/* lead */ SELECT a, /* about b */ b FROM /* tail */ t");
  // With no comments left on any node, printing with comments matches the plain text.
  for (sql::Node* n : sql::walk_preorder(tree->root()))
    n->comments.clear();
  EXPECT_EQ(sql::generate(tree->root(), sql::Dialect::Neutral, true), "SELECT a, b FROM t");
}

} // namespace
