// Checking builds stop a broken tree where it breaks and name the step that broke it.
#include <gtest/gtest.h>

#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"
#include "sql/syntax/tree_check.hpp"

namespace sql = vellumark::sql;
using sql::Kind;
using sql::Slot;

namespace {

// Skips every test when TREE_CHECKS is false, because those builds leave the checks out.
class TreeChecks : public ::testing::Test {
protected:
  void SetUp() override {
    if (!sql::TREE_CHECKS)
      GTEST_SKIP() << "this build leaves the tree checks out";
  }
};

TEST_F(TreeChecks, ChildrenGoOnlyIntoTheirKindsSlotsFromTheSameTree) {
  auto tree = sql::parse_one("SELECT a FROM t", sql::Dialect::Neutral);
  sql::Node* select = tree->root();
  sql::Tree other;
  // Three links are refused: a Var in the SELECT's Unit slot, a node made by another Tree, and the
  // SELECT inside its own list. A fresh node from the same tree is accepted.
  EXPECT_THROW(select->set(Slot::Unit, tree->make(Kind::Var, "DAY")), sql::TreeCheckError);
  EXPECT_THROW(select->append(Slot::Expressions, other.make(Kind::Null)), sql::TreeCheckError);
  EXPECT_THROW(select->insert(Slot::Expressions, 0, select), sql::TreeCheckError);
  EXPECT_NO_THROW(select->append(Slot::Expressions, tree->make(Kind::Null)));
}

TEST_F(TreeChecks, ReplaceFindsTheNodeInItsParent) {
  auto tree = sql::parse_one("SELECT a FROM t", sql::Dialect::Neutral);
  sql::Node* stray = tree->make(Kind::Null);
  // replace has to look for the node among its parent's children and throw when it is not there.
  stray->parent = tree->root(); // claims a parent that does not hold it
  EXPECT_THROW(stray->replace(tree->make(Kind::Null)), sql::TreeCheckError);
}

TEST_F(TreeChecks, FaultsOfLinksAreNamed) {
  auto tree = sql::parse_one("SELECT a, b FROM t", sql::Dialect::Neutral);
  // An empty string means the tree has no fault.
  EXPECT_EQ(sql::tree_fault(tree->root()), "");
  sql::Node* b = tree->root()->list(Slot::Expressions)[1];
  // A child whose parent link is broken is reported by its path from the root.
  b->parent = nullptr;
  EXPECT_NE(sql::tree_fault(tree->root()).find("SELECT.expressions"), std::string::npos)
      << sql::tree_fault(tree->root());
  b->parent = tree->root();
  // Children must stay in slot order. Putting Where first in front of the select list is reported
  // as a later slot appearing too early.
  tree->root()->kid_slots[0] = Slot::Where; // a WHERE before the select list
  EXPECT_NE(sql::tree_fault(tree->root()).find("later slot"), std::string::npos)
      << sql::tree_fault(tree->root());
}

TEST_F(TreeChecks, TheGeneratorRefusesTreesDeeperThanItPrints) {
  sql::Tree tree;
  sql::Node* n = tree.make(Kind::Column);
  n->set(Slot::This, tree.make(Kind::Identifier, "a"));
  // 700 nested Neg nodes over one column. The generator throws rather than printing a tree this
  // deep.
  for (int i = 0; i < 700; ++i) {
    sql::Node* neg = tree.make(Kind::Neg);
    neg->set(Slot::This, n);
    n = neg;
  }
  EXPECT_THROW(sql::generate(n, sql::Dialect::Neutral, false), sql::TreeCheckError);
}

TEST_F(TreeChecks, AStepThatChangesWhatTheTreeReadsAsIsNamed) {
  // An interval whose amount is a whole expression prints without parentheses and reads back as
  // a smaller interval minus a column.
  auto tree = sql::parse_one("SELECT INTERVAL 2 DAY FROM t", sql::Dialect::Neutral);
  // Records what the tree reads as. Each after call names the step just taken, so a change of
  // meaning is blamed on that step.
  sql::StepChecks checks(tree->root(), sql::Dialect::Neutral);
  checks.after(tree->root(), "first");
  sql::Node* interval = sql::find_first(tree->root(), Kind::Interval);
  sql::Node* amount = interval->get(Slot::This);
  sql::Node* sub = tree->make(Kind::Sub);
  // amount is swapped out of the interval before it becomes sub's This, so it is held by only one
  // parent at a time.
  amount->replace(sub);
  sub->set(Slot::This, amount);
  sql::Node* col = tree->make(Kind::Column);
  col->set(Slot::This, tree->make(Kind::Identifier, "x"));
  sub->set(Slot::Expression, col);
  // Without its unit, the interval prints its amount bare, which is the misreading the comment
  // above describes.
  interval->clear(Slot::Unit);
  try {
    // Must throw, and the message must carry the step name given here.
    checks.after(tree->root(), "breaking_rule");
    ADD_FAILURE() << "no error";
  } catch (const sql::TreeCheckError& e) {
    EXPECT_NE(std::string(e.what()).find("breaking_rule"), std::string::npos) << e.what();
  }
}

TEST_F(TreeChecks, ParenthesesAndPathSplitsAreNoChangeOfMeaning) {
  // c.address.city in BigQuery is a path that may be split differently on reading back; reads_back
  // must still count it as the same meaning.
  auto tree =
      sql::parse_one("SELECT (a + 1) * 2, c.address.city FROM t AS c", sql::Dialect::BigQuery);
  sql::Node* paren = sql::find_first(tree->root(), Kind::Paren);
  paren->replace(paren->get(Slot::This)); // the printer puts the parentheses back
  EXPECT_TRUE(sql::reads_back(tree->root(), sql::Dialect::BigQuery));
}

} // namespace
