// The operator table drives both the parser and the generator: what one writes, the other must
// read back as the same tree, in every dialect.
#include <gtest/gtest.h>

#include <vector>

#include "sql/syntax/generator.hpp"
#include "sql/syntax/operators.hpp"
#include "sql/syntax/parser.hpp"

namespace sql = vellumark::sql;
using sql::Dialect;
using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

// Every dialect the table-driven tests loop over.
constexpr Dialect ALL_DIALECTS[] = {Dialect::Neutral,    Dialect::BigQuery, Dialect::Snowflake,
                                    Dialect::Databricks, Dialect::Redshift, Dialect::Postgres,
                                    Dialect::DuckDB};

// Follows the This operand of Paren nodes until it reaches a node of another kind or null, so
// ((a)) gives a.
const Node* skip_parens(const Node* n) {
  while (n && n->kind == Kind::Paren)
    n = n->get(Slot::This);
  return n;
}

// Structural equality that looks through parentheses.
bool same_tree(const Node* a, const Node* b) {
  // The generator may add parentheses the built tree did not have, so both sides are unwrapped at
  // every level before comparing. Two nulls count as equal; one null does not.
  a = skip_parens(a);
  b = skip_parens(b);
  if (!a || !b)
    return a == b;
  // Kind, text, flags and child count must match. Then each child pair must sit in the same slot
  // and compare equal recursively.
  if (a->kind != b->kind || a->text != b->text || a->flags != b->flags ||
      a->kids.size() != b->kids.size())
    return false;
  for (size_t i = 0; i < a->kids.size(); ++i)
    if (a->kid_slots[i] != b->kid_slots[i] || !same_tree(a->kids[i], b->kids[i]))
      return false;
  return true;
}

// Operators as (SPELLING operands...), anything else as its SQL.
std::string shape(const Node* n, Dialect d) {
  // Atoms print as their own SQL. Anything else becomes "(" plus its spelling plus the shapes of
  // its children in order. For example, a - b gives "(- a b)".
  n = skip_parens(n);
  if (sql::precedence(n) == sql::level::ATOM)
    return sql::generate(n, d, false);
  std::string out = "(";
  // A negated node whose kind is not binary gets "NOT " before its spelling, as in the expected
  // "(NOT IN (+ a 1) 1 2)".
  if (n->has(sql::flag::NEGATED) && !sql::is_binary(n->kind))
    out += "NOT ";
  out += sql::spelling(n);
  for (const Node* k : n->kids)
    out += " " + shape(k, d);
  return out + ")";
}

// The expression under test is always parsed as "SELECT expr", so it is the first item of the
// root's select list.
const Node* first_expression(const sql::Tree& tree) {
  return tree.root()->list(Slot::Expressions).front();
}

// Builds operator trees by hand in one Tree, so every node a round trip compares comes from the
// same owner.
struct Builder {
  sql::Tree tree;
  explicit Builder(Dialect d) : tree(d) {}
  // A Column whose This slot holds the bare Identifier name.
  Node* column(const char* name) {
    Node* c = tree.make(Kind::Column);
    c->set(Slot::This, tree.make(Kind::Identifier, name));
    return c;
  }
  // Makes a node of the row's kind. Its text is the spelling only when the row keeps it as text.
  // Prefix rows are built with left == nullptr and take their single operand in This. Binary rows
  // put left in This and right in Expression.
  Node* op(const sql::OperatorInfo& row, Node* left, Node* right) {
    Node* n = tree.make(row.kind, row.in_text ? std::string(row.spelling) : "", row.flags);
    if (left)
      n->set(Slot::This, left);
    if (right)
      n->set(row.syntax == sql::Syntax::Prefix ? Slot::This : Slot::Expression, right);
    return n;
  }
};

// Operators written between two arbitrary expressions (IS and COLLATE take a keyword or a name
// on their right).
std::vector<const sql::OperatorInfo*> infix_rows(Dialect d) {
  // IS and COLLATE are left out because the Builder would put a column on their right, which they
  // do not take. Only rows the dialect makes available are kept.
  std::vector<const sql::OperatorInfo*> rows;
  for (const sql::OperatorInfo& op : sql::operator_table()) {
    bool infix =
        op.syntax == sql::Syntax::Infix ||
        (op.syntax == sql::Syntax::KeywordInfix && op.kind != Kind::Is && op.kind != Kind::Collate);
    if (infix && sql::available(op, sql::dialect_spec(d)))
      rows.push_back(&op);
  }
  return rows;
}

// Prefix operators the dialect makes available, used to test nesting under and inside infix
// operators.
std::vector<const sql::OperatorInfo*> prefix_rows(Dialect d) {
  std::vector<const sql::OperatorInfo*> rows;
  for (const sql::OperatorInfo& op : sql::operator_table())
    if (op.syntax == sql::Syntax::Prefix && sql::available(op, sql::dialect_spec(d)))
      rows.push_back(&op);
  return rows;
}

// Writes the tree, reads the text back and expects the same tree.
void expect_round_trip(Node* expr, Dialect d) {
  // Prints the tree without comments and reads it back behind "SELECT ". On failure, both
  // structural printouts go into the message.
  std::string text = sql::generate(expr, d, false);
  SCOPED_TRACE(text);
  try {
    auto again = sql::parse_one("SELECT " + text, d);
    EXPECT_TRUE(same_tree(expr, first_expression(*again)))
        << sql::structure(expr) << "\n"
        << sql::structure(first_expression(*again));
  } catch (const sql::ParseError& e) {
    ADD_FAILURE() << e.what();
  }
}

TEST(OperatorTable, RowsAgreeWithWhatTheirNodesReport) {
  // A node built with no operands is enough to ask what its row reports.
  Builder b(Dialect::Neutral);
  for (const sql::OperatorInfo& row : sql::operator_table()) {
    SCOPED_TRACE(std::string(row.spelling));
    Node* n = b.op(row, nullptr, nullptr);
    EXPECT_EQ(sql::precedence(n), row.precedence);
    EXPECT_EQ(sql::spelling(n), row.spelling);
    bool infix = row.syntax == sql::Syntax::Infix || row.syntax == sql::Syntax::KeywordInfix;
    // is_binary must hold for exactly the infix and keyword-infix rows, and for no prefix rows.
    EXPECT_EQ(sql::is_binary(row.kind), infix);
  }
}

// Every pair of operators, nested either way, and every prefix operator over and under each of
// them: the generator's parentheses must give the parser back the tree it was given.
TEST(OperatorTable, WrittenNestingsReadBackAsTheSameTree) {
  // Covers every ordered pair of infix rows (p, q), including p == q. For n rows that is 2n² trees
  // per dialect.
  for (Dialect d : ALL_DIALECTS) {
    SCOPED_TRACE(std::string(sql::dialect_name(d)));
    auto rows = infix_rows(d);
    for (const sql::OperatorInfo* p : rows) {
      for (const sql::OperatorInfo* q : rows) {
        Builder b(d);
        // These are the right-nested and left-nested forms. With equal operators this checks
        // parenthesis placement, since a - b - c reads as (a - b) - c: the right-nested a - (b -
        // c) only survives if its parentheses are printed.
        expect_round_trip(b.op(*p, b.column("a"), b.op(*q, b.column("b"), b.column("c"))), d);
        expect_round_trip(b.op(*q, b.op(*p, b.column("a"), b.column("b")), b.column("c")), d);
      }
      for (const sql::OperatorInfo* u : prefix_rows(d)) {
        Builder b(d);
        // Three placements: the prefix operator over the whole infix expression, as its left
        // operand, and as its right operand.
        expect_round_trip(b.op(*u, nullptr, b.op(*p, b.column("a"), b.column("b"))), d);
        expect_round_trip(b.op(*p, b.op(*u, nullptr, b.column("a")), b.column("b")), d);
        expect_round_trip(b.op(*p, b.column("a"), b.op(*u, nullptr, b.column("b"))), d);
      }
    }
  }
}

TEST(OperatorPrecedence, ParsedShapes) {
  struct Case {
    Dialect dialect;
    const char* sql;
    const char* shape; // "" when the text is refused
  };
  // Expected results use shape() notation. For example, "a - b - c * d ^ e" shows minus grouping
  // to the left and ^ binding tighter than *.
  const Case cases[] = {
      {Dialect::Neutral, "a OR b AND NOT c = d", "(OR a (AND b (NOT (= c d))))"},
      {Dialect::Neutral, "a - b - c * d ^ e", "(- (- a b) (* c (^ d e)))"},
      {Dialect::Neutral, "-a ^ b", "(^ (- a) b)"},
      {Dialect::Neutral, "a || b LIKE c || d ESCAPE '!'", "(LIKE (|| a b) (|| c d) '!')"},
      {Dialect::Neutral, "a != b = c <> d", "(<> (= (!= a b) c) d)"},
      {Dialect::Neutral, "a IS NOT NULL = b IS DISTINCT FROM c",
       "(IS DISTINCT FROM (= (IS NOT a NULL) b) c)"},
      {Dialect::Neutral, "a NOT BETWEEN b + 1 AND c * 2 OR d",
       "(OR (NOT BETWEEN a (+ b 1) (* c 2)) d)"},
      {Dialect::Neutral, "a + 1 NOT IN (1, 2) AND b", "(AND (NOT IN (+ a 1) 1 2) b)"},
      {Dialect::Postgres, "x COLLATE \"C\" || y", "(|| (COLLATE x \"C\") y)"},
      {Dialect::Postgres, "-ts AT TIME ZONE 'UTC' = t", "(= (- (AT TIME ZONE ts 'UTC')) t)"},
      {Dialect::Postgres, "j -> 'a' ->> 'b' = c", "(= (->> (-> j 'a') 'b') c)"},
      {Dialect::Postgres, "a ~ b # c", "(# (~ a b) c)"},
      {Dialect::Databricks, "a div b + c RLIKE d", "(RLIKE (+ (DIV a b) c) d)"},
      {Dialect::DuckDB, "NOT a GLOB b", "(NOT (GLOB a b))"},
      // A tighter operator after a predicate has no operand to take.
      {Dialect::Neutral, "a IS NULL || b", ""},
      {Dialect::Neutral, "NOT a IS NULL + 1", ""},
      // Operators a dialect does not have.
      {Dialect::BigQuery, "a -> b", ""},
      {Dialect::Postgres, "a DIV b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sql::dialect_name(c.dialect)) + ": " + c.sql);
    std::string text = std::string("SELECT ") + c.sql;
    // An empty shape means the dialect must refuse the text with a ParseError.
    if (*c.shape == '\0') {
      EXPECT_THROW(sql::parse_one(text, c.dialect), sql::ParseError);
      continue;
    }
    try {
      auto tree = sql::parse_one(text, c.dialect);
      EXPECT_EQ(shape(first_expression(*tree), c.dialect), c.shape);
    } catch (const sql::ParseError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// Forms the dialects spell differently, written for another dialect than they were read in.
TEST(DialectSpellings, TranspiledForms) {
  struct Case {
    // Each case is parsed in the from dialect and printed without comments in the to dialect.
    Dialect from, to;
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {Dialect::Snowflake, Dialect::BigQuery, "SELECT TRY_CAST(x AS INT)",
       "SELECT SAFE_CAST(x AS INT)"},
      {Dialect::BigQuery, Dialect::DuckDB, "SELECT SAFE_CAST(x AS INT64)",
       "SELECT TRY_CAST(x AS INT64)"},
      {Dialect::DuckDB, Dialect::Postgres, "SELECT [1, 2]", "SELECT ARRAY[1, 2]"},
      {Dialect::DuckDB, Dialect::Redshift, "SELECT [1, 2]", "SELECT ARRAY[1, 2]"},
      {Dialect::Postgres, Dialect::DuckDB, "SELECT ARRAY[1, 2]", "SELECT ARRAY[1, 2]"},
      {Dialect::Postgres, Dialect::Neutral, "SELECT a::INT", "SELECT CAST(a AS INT)"},
      {Dialect::Postgres, Dialect::Snowflake, "SELECT a::INT", "SELECT a::INT"},
      {Dialect::Databricks, Dialect::DuckDB, "SELECT * FROM t TABLESAMPLE (10 PERCENT) AS s",
       "SELECT * FROM t AS s TABLESAMPLE (10 PERCENT)"},
      {Dialect::DuckDB, Dialect::Snowflake, "SELECT * FROM t AS s TABLESAMPLE (10 PERCENT)",
       "SELECT * FROM t TABLESAMPLE (10 PERCENT) AS s"},
      {Dialect::Snowflake, Dialect::Databricks, "SELECT a FROM t SAMPLE (10)",
       "SELECT a FROM t TABLESAMPLE (10)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sql::dialect_name(c.from)) + " to " +
                 std::string(sql::dialect_name(c.to)) + ": " + c.sql);
    try {
      auto tree = sql::parse_one(c.sql, c.from);
      EXPECT_EQ(sql::generate(tree->root(), c.to, false), c.expected);
    } catch (const sql::ParseError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

} // namespace

// What prints as one unit is what the printer never puts in parentheses: x::t binds as an
// access, CAST(x AS t) is a call.
TEST(OperatorTable, PrintsAsOneUnitFollowsTheTable) {
  // Each text is parsed in Postgres and stands alone as the first select item. True means
  // prints_as_unit must report it as one unit.
  const std::vector<std::pair<const char*, bool>> cases = {{"a", true},
                                                           {"f(x)", true},
                                                           {"CAST(x AS INT)", true},
                                                           {"CASE WHEN a THEN 1 END", true},
                                                           {"x::INT", false},
                                                           {"a + b", false},
                                                           {"-a", false},
                                                           {"a IS NULL", false},
                                                           {"a COLLATE c", false},
                                                           {"NOT a", false}};
  for (const auto& [text, unit] : cases) {
    auto tree = sql::parse_one(std::string("SELECT ") + text, Dialect::Postgres);
    const Node* e = tree->root()->list(Slot::Expressions)[0];
    EXPECT_EQ(sql::prints_as_unit(e), unit) << text;
  }
}
