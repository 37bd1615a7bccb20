// Which model texts validate and preview may wrap and send: exactly one query, nothing after it.
#include <gtest/gtest.h>

#include "warehouse/model_sql.hpp"

namespace vellumark::warehouse {
namespace {

using foundation::DBTDialect;

TEST(OneQuery, OnlyASingleQueryIsSent) {
  struct Case {
    DBTDialect dialect;
    const char* sql;
    bool sent;
  };
  const Case cases[] = {
      {DBTDialect::POSTGRES, "select 1 as a", true},
      {DBTDialect::POSTGRES, "with t as (select 1 as a)\nselect a from t\nunion all select 2\n",
       true},
      {DBTDialect::POSTGRES, "select ';' as a, ')' as b -- ; trailing comment", true},
      {DBTDialect::DUCKDB, "select 1 as a /* ) ; */", true},
      {DBTDialect::SNOWFLAKE, "select $1 from values (1)", true},
      // Texts that close the wrapper and run statements of their own.
      {DBTDialect::POSTGRES, "select 1) ; delete from victim; select (1", false},
      {DBTDialect::POSTGRES, "analyze) delete from victim --", false},
      {DBTDialect::POSTGRES, "select 1 as a) analyze delete from victim --", false},
      {DBTDialect::DUCKDB, "select 1) as x; delete from victim; select * from (select 1", false},
      // A statement that is not a query, a second statement, or a semicolon at either end.
      {DBTDialect::DUCKDB, "delete from victim", false},
      {DBTDialect::POSTGRES, "select 1; select 2", false},
      {DBTDialect::POSTGRES, "select 1;", false},
      {DBTDialect::POSTGRES, "; select 1", false},
      // Text the toolkit cannot read is not sent either.
      {DBTDialect::POSTGRES, "select 1 /* unterminated", false},
      {DBTDialect::POSTGRES, "select 'unterminated", false},
  };
  for (const auto& c : cases) {
    auto error = not_one_query(c.sql, "model.p.m", c.dialect);
    EXPECT_EQ(!error.has_value(), c.sent) << c.sql;
    if (error) {
      EXPECT_EQ(error->type, foundation::VellumarkErrorType::PARSE_ERROR);
      EXPECT_EQ(error->node_id, "model.p.m");
      EXPECT_EQ(error->dialect, c.dialect);
      EXPECT_TRUE(error->msg->starts_with("Not sent to the warehouse")) << *error->msg;
    }
  }
}

} // namespace
} // namespace vellumark::warehouse
