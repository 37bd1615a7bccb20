/*
 * Checks how model_sources splits a parsed query into named sources and how rewrite_aliases
 * renames qualifiers. Each case parses SQL, calls model_sources with the model name m_____x, and
 * prints each source as its name followed by its query generated in the neutral dialect, so a
 * whole expected list is compared at once. CTEs are listed before the main query, with one entry
 * per set-operation branch. The alias cases run rewrite_aliases on that list before printing, so
 * the printed queries show the renamed qualifiers.
 */
#include <gtest/gtest.h>

#include "lineage/model_sources.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"

using vellumark::lineage::model_sources;
using vellumark::lineage::ModelSource;
using vellumark::lineage::rewrite_aliases;
using vellumark::sql::Dialect;

namespace {

using Lines = std::vector<std::string>;

// Renders each source as "name: SQL" in the neutral dialect with the false flag, keeping the order
// model_sources returned, so a single vector comparison checks names, order and text together.
Lines printed(const std::vector<ModelSource>& sources) {
  Lines out;
  for (const auto& s : sources)
    out.push_back(s.name + ": " + vellumark::sql::generate(s.query, Dialect::Neutral, false));
  return out;
}

} // namespace

// Expected order: the query's own CTEs in declaration order, each split into its set-operation
// branches, then the main query's branches under the model name. A CTE nested inside a CTE is
// listed after the outer one, and a UNION inside an IN condition adds no branches.
TEST(ModelSources, OwnCtesAndEverySetOperationBranch) {
  struct Case {
    const char* name;
    const char* sql;
    Lines expected;
  } cases[] = {
      {"plain query", "select a from t", {"m_____x: SELECT a FROM t"}},
      {"three branches",
       "select a from t union select a from u union all select a from v",
       {"m_____x: SELECT a FROM t", "m_____x: SELECT a FROM u", "m_____x: SELECT a FROM v"}},
      {"parenthesised branches",
       "(select a from t union select a from u) except select a from v",
       {"m_____x: SELECT a FROM t", "m_____x: SELECT a FROM u", "m_____x: SELECT a FROM v"}},
      {"CTEs in order, then the main query",
       "with a as (select 1 as x), b as (select x from a) select x from b",
       {"a: SELECT 1 AS x", "b: SELECT x FROM a", "m_____x: SELECT x FROM b"}},
      {"a CTE that is a union",
       "with c as (select a from t union select a from u) select a from c",
       {"c: SELECT a FROM t", "c: SELECT a FROM u", "m_____x: SELECT a FROM c"}},
      // A union under IN is a condition of the query, not its branches.
      {"union inside a condition",
       "with c as (select x from t where x in (select y from u union select z from v)) "
       "select x from c where x in (select y from u union select z from v)",
       {"c: SELECT x FROM t WHERE x IN (SELECT y FROM u UNION SELECT z FROM v)",
        "m_____x: SELECT x FROM c WHERE x IN (SELECT y FROM u UNION SELECT z FROM v)"}},
      {"a CTE nested in a CTE comes after it",
       "with a as (with inner_c as (select 1 as x) select x from inner_c) select x from a",
       {"a: SELECT x FROM inner_c", "inner_c: SELECT 1 AS x", "m_____x: SELECT x FROM a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Input is parsed as DuckDB while printing is neutral, so the expected text has upper-case
    // keywords whatever the case of the input.
    auto tree = vellumark::sql::parse_one(c.sql, Dialect::DuckDB);
    EXPECT_EQ(printed(model_sources(tree->root(), "m_____x")), c.expected);
  }
}

// The second branch takes a and c, the names of the first branch's select list, including the
// alias. The branch that selects a star gets no names, and when the first branch is the star, no
// branch gets any.
TEST(ModelSources, BranchesTakeTheSetOperationsColumnNames) {
  auto tree = vellumark::sql::parse_one(
      "select a, b as c from t union select x, 1 from u union select * from v", Dialect::DuckDB);
  const auto sources = model_sources(tree->root(), "m_____x");
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[1].output_names, (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(sources[2].output_names.empty()); // a star: no position to match
  auto starred =
      vellumark::sql::parse_one("select * from t union select x from u", Dialect::DuckDB);
  for (const auto& s : model_sources(starred->root(), "m_____x"))
    EXPECT_TRUE(s.output_names.empty());
}

// Each table alias becomes the table's own name, both in FROM and in column qualifiers, and each
// one is resolved in its scope. An inner alias wins inside its subquery, a CTE reference keeps its
// name, and a correlated reference to an outer alias takes the outer table's name.
TEST(RewriteAliases, QualifiersNameTheTables) {
  struct Case {
    const char* name;
    const char* sql;
    Lines expected;
  } cases[] = {
      {"alias to table name",
       "select a.x, b.y from p_____t as a join q_____u as b on a.k = b.k",
       {"m_____x: SELECT p_____t.x, q_____u.y FROM p_____t AS p_____t JOIN q_____u AS q_____u ON "
        "p_____t.k = q_____u.k"}},
      {"alias equal to the name",
       "select t.x from p_____t as p_____t cross join t",
       {"m_____x: SELECT t.x FROM p_____t AS p_____t CROSS JOIN t"}},
      // The CTE b stands right before the main query; an inner table aliased b must take
      // neither the main query's own b.x nor leave its own b.x reading the CTE.
      {"alias in a subquery shadowing the source right before",
       "with b as (select x from p_____t) "
       "select b.x from b where b.x in (select b.x from q_____u as b)",
       {"b: SELECT x FROM p_____t",
        "m_____x: SELECT b.x FROM b WHERE b.x IN (SELECT q_____u.x FROM q_____u AS q_____u)"}},
      {"alias shadowing an earlier CTE",
       "with c as (select 1 as x), d as (select c.x from c union select c.x from r_____w as c) "
       "select d.x from d",
       {"c: SELECT 1 AS x", "d: SELECT c.x FROM c", "d: SELECT r_____w.x FROM r_____w AS r_____w",
        "m_____x: SELECT d.x FROM d"}},
      {"correlated subquery reads the outer alias",
       "select o.x from p_____t as o where exists (select 1 from q_____u as i where i.k = o.k)",
       {"m_____x: SELECT p_____t.x FROM p_____t AS p_____t WHERE EXISTS (SELECT 1 FROM q_____u AS "
        "q_____u WHERE q_____u.k = p_____t.k)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = vellumark::sql::parse_one(c.sql, Dialect::Postgres);
    const auto sources = model_sources(tree->root(), "m_____x");
    // sources stays const, yet the printed queries show the new names, so the rewrite reaches the
    // queries through the sources instead of replacing the list.
    rewrite_aliases(sources);
    EXPECT_EQ(printed(sources), c.expected);
  }
}
