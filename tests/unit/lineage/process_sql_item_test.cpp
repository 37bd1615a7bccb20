// One model's SQL through replacement, parsing, qualification and optimisation: what is stored
// and which records the model gets.
#include <gtest/gtest.h>

#include <memory>

#include "lineage/process_sql_item.hpp"
#include "lineage/relation_placeholders.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {
namespace {

using foundation::DBTDialect;
using foundation::VellumarkCliError;

// Two relations, orders and customers, with their catalog columns.
struct Project {
  // Builds everything process_sql_item reads: a map from node id to relation, placeholders from
  // build_find_replace_dict for the dialect, the inverse map, and a schema keyed by placeholder.
  // The schema's names and types are upper-cased for Snowflake and lower-cased for the other
  // dialects. Report has a lookup entry but no schema, so run treats it as the model being
  // processed and not as a table it can read.
  explicit Project(DBTDialect dialect, std::string orders = R"("db"."main"."orders")",
                   std::string customers = R"("db"."main"."customers")")
      : dialect(dialect), orders(std::move(orders)), customers(std::move(customers)) {
    node_lookup.set("model.p.orders", this->orders);
    node_lookup.set("model.p.customers", this->customers);
    node_lookup.set("model.p.report", "db.main.report");
    // The schema keys are looked up in this dictionary, so it has to exist before the schema is
    // filled.
    find_replace_dict = build_find_replace_dict(node_lookup, dialect);
    // The inverse map lets a record name model.p.report when run is given only the relation
    // "db.main.report".
    for (const auto& [id, relation] : node_lookup)
      node_lookup_inv.set(relation, id);
    const bool upper = dialect == DBTDialect::SNOWFLAKE;
    auto cased = [&](std::string text) {
      for (char& c : text)
        c = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
      return text;
    };
    schema.set(*find_replace_dict.find(this->orders), {{cased("id"), cased("int")},
                                                       {cased("customer_id"), cased("int")},
                                                       {cased("status"), cased("varchar")}});
    schema.set(*find_replace_dict.find(this->customers),
               {{cased("id"), cased("int")}, {cased("name"), cased("varchar")}});
    // The replacer is built last, from the finished dictionary and the same dialect.
    replacer = std::make_unique<RelationReplacer>(find_replace_dict, dialect);
  }

  // Each call wraps the fixture's members in a ProjectTables and appends to the shared errors
  // vector. Records from several calls therefore pile up in call order.
  ProcessedItem run(const std::string& sql, bool full_optimize = true,
                    const std::string& k = "db.main.report") {
    ProjectTables tables{find_replace_dict, schema, node_lookup_inv, *replacer};
    return process_sql_item(k, sql, dialect, tables, errors, full_optimize);
  }

  // One "type: message" line per record; a record with no message gives an empty message.
  std::string messages() const {
    std::string out;
    for (const auto& e : errors)
      out += std::string(foundation::to_string(e.type)) + ": " + e.msg.value_or("") + "\n";
    return out;
  }

  DBTDialect dialect;
  std::string orders, customers;
  foundation::OrderedMap<std::string, std::string> node_lookup, find_replace_dict, node_lookup_inv;
  SchemaReplaced schema;
  std::unique_ptr<RelationReplacer> replacer;
  std::vector<VellumarkCliError> errors;
};

// Blank or comment-only SQL stores nothing and gets a NoContentsError. Optimise problems still
// store both the text and the tree and add exactly one record each, all under report's node id.
TEST(ProcessSqlItem, RecordsPerKindOfProblem) {
  struct Case {
    const char* name;
    std::string sql;
    bool stored;
    std::string messages; // "type: message" lines, exactly
  } cases[] = {
      {"empty", "", false, "NoContentsError: Model has no contents\n"},
      {"blank and comments only", "  \n-- nothing here\n", false,
       "NoContentsError: Model has no contents\n"},
      {"clean", R"(select o.id, c.name from "db"."main"."orders" o join "db"."main"."customers" c
                   on o.customer_id = c.id)",
       true, ""},
      {"unknown qualifier", R"(select o.id, x.status from "db"."main"."orders" o)", true,
       "OptimizeError: Column 'x.status' could not be resolved in main clause. Please qualify "
       "this column.\n"},
      {"column no source lists in a join, inside a CTE",
       R"(with j as (select nope from "db"."main"."orders" o join "db"."main"."customers" c
          on o.customer_id = c.id) select * from j)",
       true, "OptimizeError: Ambiguous column 'nope' in cte: 'j'. Please qualify this column.\n"},
      {"a column the catalog lacks is traced, yet reported once",
       R"(select new_column, o.new_column as again from "db"."main"."orders" o)", true,
       "OptimizeError: Column 'o.new_column' could not be resolved in main clause. Please "
       "qualify this column.\n"},
      {"a quoted relation glued to its keyword",
       R"(select o.id, c.name from "db"."main"."orders" o left join"db"."main"."customers"c
          on o.customer_id = c.id)",
       true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // PostgreSQL: x.status can only name a table x (DuckDB may read it as a struct field).
    Project project(DBTDialect::POSTGRES);
    // A fresh Project per case, so errors holds only that case's records.
    ProcessedItem item = project.run(c.sql);
    EXPECT_EQ(item.compiled_sql_replaced.size(), c.stored ? 1u : 0u);
    EXPECT_EQ(item.compiled_ast_replaced.size(), c.stored ? 1u : 0u);
    EXPECT_EQ(project.messages(), c.messages);
    for (const auto& e : project.errors)
      EXPECT_EQ(e.node_id, "model.p.report");
  }
}

// Each parse failure, including nesting past the parser's bound, stores nothing and leaves exactly
// one ParseError.
TEST(ProcessSqlItem, FailuresEndTheModelWithOneRecord) {
  // 5000 opening and 5000 closing parentheses around a single literal.
  std::string deep = "select ";
  for (int i = 0; i < 5000; ++i)
    deep += "(";
  deep += "1";
  for (int i = 0; i < 5000; ++i)
    deep += ")";
  // 20000 appended branches after the first select, 20001 selects in all, joined by UNION ALL.
  std::string long_chain = "select 1 as a";
  for (int i = 0; i < 20000; ++i)
    long_chain += " union all select 1";
  struct Case {
    const char* name;
    std::string sql;
    std::string type;
  } cases[] = {
      {"parse error", "select from from where", "ParseError"},
      {"unterminated string", "select 'abc", "ParseError"},
      {"nesting deeper than the parser's bound", deep, "ParseError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(DBTDialect::POSTGRES);
    ProcessedItem item = project.run(c.sql);
    EXPECT_TRUE(item.compiled_sql_replaced.empty());
    ASSERT_EQ(project.errors.size(), 1u);
    EXPECT_EQ(foundation::to_string(project.errors[0].type), c.type);
  }
  // A long chain is no failure: it is walked without recursion.
  Project project(DBTDialect::POSTGRES);
  // Run with full_optimize off; only the stored text and the absence of records are checked.
  EXPECT_EQ(project.run(long_chain, false).compiled_sql_replaced.size(), 1u);
  EXPECT_EQ(project.messages(), "");
}

// Each record carries context. "sql" holds the text after placeholder replacement, lower-cased as
// stored for Postgres (x.Id reads x.id). "adj_rules" lists the optimiser rules in use, and the
// parse failure run with full_optimize off shows an empty list.
TEST(ProcessSqlItem, ContextShowsTheRewrittenTextAndTheRules) {
  Project project(DBTDialect::POSTGRES);
  project.run(R"(SELECT x.Id FROM "db"."main"."orders" o)");
  project.run("select from from", /*full_optimize=*/false);
  ASSERT_EQ(project.errors.size(), 2u);
  EXPECT_EQ(project.errors[0].context->at("sql").str(),
            "select x.id from db_____main_____orders o");
  EXPECT_EQ(project.errors[0].context->at("adj_rules").str(),
            "[pushdown_projections, normalize, unnest_subqueries, pushdown_predicates, "
            "optimize_joins, eliminate_subqueries, merge_subqueries, eliminate_joins, "
            "eliminate_ctes, quote_identifiers]");
  EXPECT_EQ(project.errors[1].context->at("adj_rules").str(), "[]");
}

TEST(ProcessSqlItem, StoresUnderThePlaceholderWithoutCommentsInTheTree) {
  Project project(DBTDialect::POSTGRES);
  // k is the quoted orders relation here, so the item is stored under the orders placeholder
  // instead of report's relation.
  ProcessedItem item = project.run("select /* why */ o.id from \"db\".\"main\".\"orders\" o", true,
                                   R"("db"."main"."orders")");
  ASSERT_EQ(item.compiled_ast_replaced.size(), 1u);
  EXPECT_EQ(item.compiled_ast_replaced.entries()[0].first, "db_____main_____orders");
  const sql::Tree& tree = *item.compiled_ast_replaced.entries()[0].second;
  // No node of the stored tree keeps a comment, while the stored text still contains the comment's
  // word.
  for (const sql::Node* node : sql::walk_preorder(tree.root()))
    EXPECT_TRUE(node->comments.empty());
  EXPECT_NE(item.compiled_sql_replaced.entries()[0].second.find("why"), std::string::npos);

  // A relation name the placeholders do not know stores under itself, with no node id.
  project.errors.clear();
  // A k that find_replace_dict does not know is stored under itself, and its one record has an
  // empty node_id.
  ProcessedItem other = project.run("select z.id from t", true, "elsewhere.t");
  EXPECT_EQ(other.compiled_sql_replaced.entries().at(0).first, "elsewhere.t");
  ASSERT_EQ(project.errors.size(), 1u);
  EXPECT_EQ(project.errors[0].node_id, "");
}

// Snowflake drops every double quote; Postgres no longer shows the upper-case ID; BigQuery drops
// its backticks. In all three dialects the 'Paid' literal keeps its case.
TEST(ProcessSqlItem, CaseChangesOnlyWhereTheWarehouseFoldsNames) {
  struct Case {
    DBTDialect dialect;
    std::string orders; // the relation name of orders
    std::string sql;
    std::string placeholder;
    std::string lacks; // not in the stored text
  } cases[] = {
      {DBTDialect::SNOWFLAKE, R"("DB"."MAIN"."ORDERS")",
       R"(select "id", status from DB.MAIN."ORDERS" where status = 'Paid')",
       "DB_____MAIN_____ORDERS", "\""},
      {DBTDialect::POSTGRES, R"("db"."main"."orders")",
       R"(select ID from "db"."main"."orders" where status = 'Paid')", "db_____main_____orders",
       "ID"},
      {DBTDialect::BIGQUERY, "`db`.`main`.`orders`",
       "select id from `db`.`main`.`orders` where status = 'Paid'", "main_____orders", "`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Passing the dialect's own relation name makes the dictionary and the schema use that
    // dialect's quoting.
    Project project(c.dialect, c.orders);
    ProcessedItem item = project.run(c.sql);
    ASSERT_EQ(item.compiled_sql_replaced.size(), 1u) << project.messages();
    const std::string& text = item.compiled_sql_replaced.entries()[0].second;
    EXPECT_NE(text.find("'Paid'"), std::string::npos) << text;
    EXPECT_NE(text.find(c.placeholder), std::string::npos) << text;
    EXPECT_EQ(text.find(c.lacks), std::string::npos) << text;
    EXPECT_EQ(project.messages(), "");
  }
}

// A field of a catalogued struct column is no column the catalog lacks.
TEST(ProcessSqlItem, StructFieldsAreReadThroughTheirColumn) {
  // status is a catalogued varchar column of orders, and in BigQuery o.status.code and
  // o.status.reason are read as fields of it, so neither gets a record.
  Project project(DBTDialect::BIGQUERY, "`db`.`main`.`orders`");
  ProcessedItem item =
      project.run("select o.status.code, o.status.reason as why from `db`.`main`.`orders` o");
  EXPECT_EQ(item.compiled_sql_replaced.size(), 1u);
  EXPECT_EQ(project.messages(), "");
}

// An INFORMATION_SCHEMA view is read like a table and written back with its whole path.
TEST(ProcessSqlItem, LongTablePathsStayWhole) {
  // Neither INFORMATION_SCHEMA path is in the lookup, yet the stored text keeps all four parts of
  // each. region-us, which holds a hyphen, comes back quoted.
  Project project(DBTDialect::BIGQUERY, "`db`.`main`.`orders`");
  ProcessedItem item =
      project.run("select c.column_name, o.status from `proj`.ds.INFORMATION_SCHEMA.COLUMNS c "
                  "join `db`.`main`.`orders` o on c.table_name = o.status "
                  "join proj.region-us.INFORMATION_SCHEMA.TABLES t on t.table_name = c.table_name");
  ASSERT_EQ(item.compiled_sql_replaced.size(), 1u) << project.messages();
  const std::string& text = item.compiled_sql_replaced.entries()[0].second;
  EXPECT_NE(text.find("FROM proj.ds.INFORMATION_SCHEMA.COLUMNS AS c"), std::string::npos) << text;
  EXPECT_NE(text.find("JOIN proj.`region-us`.INFORMATION_SCHEMA.TABLES AS t"), std::string::npos)
      << text;
  EXPECT_EQ(project.messages(), "");
}

// Pattern symbols qualify columns inside MATCH_RECOGNIZE; they are no unknown tables, and the
// full optimisation keeps the clause whole.
TEST(ProcessSqlItem, SnowflakeMatchRecognizeModels) {
  // The pattern symbols closed and opened give no records. The exact expected text is upper-cased,
  // has the relation replaced by its placeholder, gives the outer columns aliases and leaves the
  // 'closed' literals as written.
  Project project(DBTDialect::SNOWFLAKE);
  ProcessedItem item = project.run(
      R"(select m.customer_id, m.last_id from "db"."main"."orders" match_recognize (
           partition by customer_id order by id measures last(closed.id) as last_id
           pattern (opened+ closed $) define closed as status = 'closed',
           opened as status <> 'closed') as m where m.last_id > 1)");
  EXPECT_EQ(project.messages(), "");
  ASSERT_EQ(item.compiled_sql_replaced.size(), 1u);
  EXPECT_EQ(item.compiled_sql_replaced.entries()[0].second,
            "SELECT M.CUSTOMER_ID AS CUSTOMER_ID, M.LAST_ID AS LAST_ID FROM "
            "DB_____MAIN_____ORDERS MATCH_RECOGNIZE (PARTITION BY CUSTOMER_ID ORDER BY ID "
            "MEASURES LAST(CLOSED.ID) AS LAST_ID PATTERN (OPENED+ CLOSED $) DEFINE CLOSED AS "
            "STATUS = 'closed', OPENED AS STATUS <> 'closed') AS M WHERE M.LAST_ID > 1");
}

} // namespace
} // namespace vellumark::lineage
