// Relation placeholders and their replacement in model SQL: one placeholder per relation, and
// only whole relation names are replaced.
#include <gtest/gtest.h>

#include "lineage/relation_placeholders.hpp"
#include "lineage/replace_relations.hpp"

namespace vellumark::lineage {
namespace {

using foundation::DBTDialect;

// lookup gives build_find_replace_dict the node-id to relation-name map it takes. Keys run
// "model.p.m0", "model.p.m1" and so on in input order, so each case decides which relation comes
// first; e.g. {"db.s.t", "db.s.t2"} becomes m0 → db.s.t, m1 → db.s.t2.
foundation::OrderedMap<std::string, std::string>
lookup(const std::vector<std::string>& relation_names) {
  foundation::OrderedMap<std::string, std::string> out;
  int n = 0;
  for (const auto& name : relation_names)
    out.set("model.p.m" + std::to_string(n++), name);
  return out;
}

// Placeholder parts are joined by five underscores, and the dialect decides the rest. Postgres and
// DuckDB fold to lower case. Snowflake folds everything to upper, even the quoted "Mart". BigQuery
// drops the project and removes hyphens, so `my-mart` becomes mymart. Databricks drops a catalog
// part but keeps a two-part name whole.
TEST(RelationPlaceholder, FollowsTheDialectRule) {
  struct Case {
    DBTDialect dialect;
    std::string relation_name;
    std::string placeholder;
  } cases[] = {
      {DBTDialect::POSTGRES, R"("Analytics"."dbt_prod"."Orders")",
       "analytics_____dbt_prod_____orders"},
      {DBTDialect::DUCKDB, R"("shop"."main"."orders")", "shop_____main_____orders"},
      {DBTDialect::SNOWFLAKE, R"(db."Mart".orders)", "DB_____MART_____ORDERS"},
      {DBTDialect::BIGQUERY, "`my-project`.`mart`.`orders`", "mart_____orders"},
      {DBTDialect::BIGQUERY, "`my-project`.`my-mart`.`Orders`", "mymart_____orders"},
      {DBTDialect::DATABRICKS, "`mart`.`orders`", "mart_____orders"},
      {DBTDialect::DATABRICKS, "`cat`.`mart`.`orders`", "mart_____orders"},
  };
  // The relation name is streamed into any failure, so a mismatch shows which case broke.
  for (const auto& c : cases)
    EXPECT_EQ(relation_placeholder(c.relation_name, c.dialect), c.placeholder) << c.relation_name;
}

// A placeholder that collides with one already handed out gets _2, _3 and so on, in lookup order.
// Spellings that denote the same relation share one placeholder. In the last case, quoted "T"
// keeps its case while d.s.t folds to t, so they differ. d_____s_____t_2 is already the natural
// placeholder of "t_2", so d.s.t skips to _3.
TEST(FindReplaceDict, DifferentRelationsNeverSharePlaceholders) {
  struct Case {
    const char* name;
    DBTDialect dialect;
    std::vector<std::string> relation_names;
    std::vector<std::string> placeholders; // in the same order
  } cases[] = {
      {"BigQuery projects differ",
       DBTDialect::BIGQUERY,
       {"`p1`.`mart`.`orders`", "`p2`.`mart`.`orders`"},
       {"mart_____orders", "mart_____orders_2"}},
      {"BigQuery hyphen and case differ",
       DBTDialect::BIGQUERY,
       {"`p`.`my-mart`.`orders`", "`p`.`mymart`.`orders`", "`p`.`mymart`.`Orders`"},
       {"mymart_____orders", "mymart_____orders_2", "mymart_____orders_3"}},
      {"quoting that changes the name",
       DBTDialect::POSTGRES,
       {R"("db"."s"."Orders")", "db.s.Orders"},
       {"db_____s_____orders", "db_____s_____orders_2"}},
      {"two spellings of one relation share one",
       DBTDialect::POSTGRES,
       {R"("db"."s"."orders")", "db.s.Orders"},
       {"db_____s_____orders", "db_____s_____orders"}},
      {"a taken suffix is skipped",
       DBTDialect::POSTGRES,
       {R"("d"."s"."T")", R"("d"."s"."t_2")", "d.s.t"},
       {"d_____s_____t", "d_____s_____t_2", "d_____s_____t_3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dict = build_find_replace_dict(lookup(c.relation_names), c.dialect);
    // The dict keeps one entry per input spelling, even when two spellings share a placeholder, so
    // its size equals the input count.
    ASSERT_EQ(dict.size(), c.relation_names.size());
    for (std::size_t i = 0; i < c.relation_names.size(); ++i)
      EXPECT_EQ(*dict.find(c.relation_names[i]), c.placeholders[i]) << c.relation_names[i];
  }
}

// Each ReplaceCase feeds both RelationReplacer tests below, once on plain text and once on tokens,
// so every added case checks both paths.
struct ReplaceCase {
  const char* name;
  DBTDialect dialect;
  std::vector<std::string> relation_names;
  std::string sql;
  std::string expected;
};

// Half of these cases are about text that must stay: string literals, comments, the tail s.t of a
// longer path db.s.t, a quoted name whose case differs, and JOBS2 next to JOBS. A full name
// followed by .id, .x or .5x has only its relation part replaced. Comments inside a name vanish
// with it.
const ReplaceCase REPLACE_CASES[] = {
    {"a shorter name before a longer one",
     DBTDialect::DUCKDB,
     {"db.s.t", "db.s.t2"},
     "select * from db.s.t2 join db.s.t on true",
     "select * from db_____s_____t2 join db_____s_____t on true"},
    {"strings and comments stay",
     DBTDialect::POSTGRES,
     {"db.s.t"},
     "select 'db.s.t' as x -- db.s.t\n/* db.s.t */ from db.s.t",
     "select 'db.s.t' as x -- db.s.t\n/* db.s.t */ from db_____s_____t"},
    {"the tail of a longer name stays",
     DBTDialect::POSTGRES,
     {"s.t"},
     "select * from db.s.t, s.t",
     "select * from db.s.t, s_____t"},
    {"a column qualified by the full name",
     DBTDialect::POSTGRES,
     {R"("db"."s"."t")"},
     R"(select "db"."s"."t".id from "db"."s"."t")",
     "select db_____s_____t.id from db_____s_____t"},
    {"any spelling of the relation",
     DBTDialect::DUCKDB,
     {R"("shop"."main"."orders")"},
     R"(select * from shop.main.ORDERS a join "shop"."main"."orders" b using (id))",
     "select * from shop_____main_____orders a join shop_____main_____orders b using (id)"},
    {"a quoted case that differs is another relation",
     DBTDialect::POSTGRES,
     {"db.s.t"},
     R"(select * from "db"."s"."T")",
     R"(select * from "db"."s"."T")"},
    {"Snowflake quoted manifest form",
     DBTDialect::SNOWFLAKE,
     {R"("DB"."MART"."ORDERS")"},
     "select * from db.mart.orders",
     "select * from DB_____MART_____ORDERS"},
    {"BigQuery path in one quoted name",
     DBTDialect::BIGQUERY,
     {"`p-1`.`mart`.`orders`"},
     "select * from `p-1.mart.orders` o, `p-1`.mart.orders",
     "select * from mart_____orders o, mart_____orders"},
    {"BigQuery view below a project and a region",
     DBTDialect::BIGQUERY,
     {"`proj`.`region-us`.`INFORMATION_SCHEMA.JOBS`"},
     "select * from `proj`.`region-us`.INFORMATION_SCHEMA.JOBS j, "
     "`proj.region-us.INFORMATION_SCHEMA.JOBS`, `proj`.`region-us`.INFORMATION_SCHEMA.JOBS2",
     "select * from regionus_____information_schema_____jobs j, "
     "regionus_____information_schema_____jobs, `proj`.`region-us`.INFORMATION_SCHEMA.JOBS2"},
    {"a quoted name glued to the words around it",
     DBTDialect::POSTGRES,
     {R"("DB".s.t)"},
     R"(select x.id from a left join"DB".s.t"x"on true, "DB".s.t)",
     R"(select x.id from a left join db_____s_____t "x"on true, db_____s_____t)"},
    {"comments inside, around and after the name",
     DBTDialect::POSTGRES,
     {"db.s.t"},
     "select * from /* a */ db./* b */s.t -- c\n join db.s.t.x/* d */.y on 1=1",
     "select * from /* a */ db_____s_____t -- c\n join db_____s_____t.x/* d */.y on 1=1"},
    {"a name glued to a path part of digits",
     DBTDialect::POSTGRES,
     {"db.s.t"},
     "select db.s.t.5x from db.s.t",
     "select db_____s_____t.5x from db_____s_____t"},
};

// This path works on the plain string. Glued tokens gain a separating space where needed:
// join"DB".s.t"x" becomes join db_____s_____t "x".
TEST(RelationReplacer, ReplacesWholeNamesOnly) {
  for (const auto& c : REPLACE_CASES) {
    SCOPED_TRACE(c.name);
    auto dict = build_find_replace_dict(lookup(c.relation_names), c.dialect);
    RelationReplacer replacer(dict, c.dialect);
    EXPECT_EQ(replacer.replace(c.sql), c.expected);
  }
}

// The parse reads the tokens the replacement hands on instead of the text: they must be exactly
// the text's own, offsets, spacing and comments included, also after folding the case.
TEST(RelationReplacer, HandsOnTheTokensOfTheNewText) {
  // same compares every token field one by one. A replacement that gets the text right but leaves
  // a stale offset, spacing flag or comment list still fails.
  auto same = [](const std::vector<sql::Token>& got, const std::vector<sql::Token>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k].type, want[k].type);
      EXPECT_EQ(got[k].text, want[k].text);
      EXPECT_EQ(got[k].pos, want[k].pos);
      EXPECT_EQ(got[k].end, want[k].end);
      EXPECT_EQ(got[k].space_before, want[k].space_before);
      EXPECT_EQ(got[k].comments, want[k].comments);
      EXPECT_EQ(got[k].trailing, want[k].trailing);
    }
  };
  for (const auto& c : REPLACE_CASES) {
    SCOPED_TRACE(c.name);
    auto dict = build_find_replace_dict(lookup(c.relation_names), c.dialect);
    RelationReplacer replacer(dict, c.dialect);
    // The input is tokenized once and replaced at token level. The result must match both the
    // expected text and a fresh tokenize of that text.
    TokenizedSql replaced = replacer.replace(tokenize_sql(c.sql, c.dialect));
    EXPECT_EQ(replaced.text, c.expected);
    same(replaced.tokens, tokenize_sql(c.expected, c.dialect).tokens);
    // change_case then works in place on the replaced tokens, for both directions. Its text must
    // match folding the expected string, and its tokens must match a fresh tokenize of the folded
    // text.
    for (bool upper : {false, true}) {
      change_case(replaced, c.dialect, upper);
      EXPECT_EQ(replaced.text, change_case(c.expected, c.dialect, upper));
      same(replaced.tokens, tokenize_sql(replaced.text, c.dialect).tokens);
    }
  }
}

// Unquoted words and quoted identifiers both fold, while string literals and comments keep their
// case. The doubled quote inside 'It''s' does not end the literal early. Postgres folds to lower
// here and Snowflake to upper.
TEST(ChangeCase, FoldsNamesAndKeepsStringsAndComments) {
  EXPECT_EQ(change_case(R"(SELECT "Id", Name FROM T WHERE s = 'Paid' -- Note)",
                        DBTDialect::POSTGRES, false),
            R"(select "id", name from t where s = 'Paid' -- Note)");
  EXPECT_EQ(
      change_case("select 'It''s' as x, \"q\" from t /* Keep */", DBTDialect::SNOWFLAKE, true),
      "SELECT 'It''s' AS X, \"Q\" FROM T /* Keep */");
}

} // namespace
} // namespace vellumark::lineage
