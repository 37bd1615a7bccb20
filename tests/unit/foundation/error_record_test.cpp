#include "foundation/error_record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/json_writer.hpp"

namespace vf = vellumark::foundation;

TEST(ErrorRecord, ErrorDictionary) {
  vf::VellumarkCliError error{"model.shop.orders", vf::VellumarkErrorType::CYCLE_ERROR,
                              "Cycle detected: []", vf::DBTDialect::SNOWFLAKE, std::nullopt};
  EXPECT_EQ(
      vf::dumps(error.to_dict()),
      R"({"node_id": "model.shop.orders", "type": "CycleError", "msg": "Cycle detected: []", )"
      R"("dialect": "snowflake", "context": null})");
  EXPECT_EQ(error.to_string(), vf::dumps(error.to_dict()));

  error.attach_context(std::nullopt, {});
  EXPECT_EQ(vf::dumps(error.to_dict().at("context")), "{}");
  error.msg = std::nullopt;
  error.attach_context("select 1", {"qualify", "pushdown_projections"});
  EXPECT_EQ(vf::dumps(error.to_dict()),
            R"({"node_id": "model.shop.orders", "type": "CycleError", "msg": null, )"
            R"("dialect": "snowflake", "context": {"sql": "select 1", )"
            R"("adj_rules": "[qualify, pushdown_projections]"}})");
}

TEST(ErrorRecord, SqlContext) {
  struct Case {
    std::string sql;
    std::vector<std::string> rules;
    std::string expected;
  };
  const Case cases[] = {
      {"select a ,  \r\n\r\n   \n  from t  ",
       {},
       R"({"sql": "select a ,  \n  from t  ", "adj_rules": "[]"})"},
      {"", {"a", "b"}, R"({"sql": "", "adj_rules": "[a, b]"})"},
      // Every Python line boundary, and Unicode white space on a line of its own.
      {"a\x0b\x0c\x1c\x1d\x1e\xc2\x85\xe2\x80\xa8\xe2\x80\xa9\xe3\x80\x80\nb",
       {},
       R"({"sql": "a\nb", "adj_rules": "[]"})"},
      {"x", {"caf\xc3\xa9"}, R"({"sql": "x", "adj_rules": "[caf\\u00e9]"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vf::dumps(vf::build_sql_context(c.sql, c.rules)), c.expected) << c.sql;
  }
}

TEST(ErrorRecord, TypeValues) {
  const char* expected[] = {"FileNotFoundError", "DatabaseError", "OptimizeError",
                            "ParseError",        "CycleError",    "NoContentsError",
                            "MiscellaneousError"};
  for (std::size_t i = 0; i < vf::ALL_VELLUMARK_ERROR_TYPES.size(); ++i) {
    EXPECT_EQ(vf::to_string(vf::ALL_VELLUMARK_ERROR_TYPES[i]), expected[i]);
  }
}

namespace {

std::string without_white_space(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
      out += c;
  }
  return out;
}

} // namespace

// The formatter only moves white space between tokens: quoted text, comments and Jinja tags stay
// as written, and text it cannot take apart comes back unchanged.
TEST(ErrorRecord, FormatJinjaSql) {
  struct Case {
    std::string sql;
    std::string formatted;
  };
  const Case cases[] = {
      {"SELECT a,b , count(*) AS n FROM {{ ref('orders') }} o LEFT OUTER JOIN t on o.id=t.id "
       "WHERE x>=1e-5 and y::int = @limit GROUP BY 1,2",
       "SELECT a, b, count(*) AS n\nFROM {{ ref('orders') }} o\nLEFT OUTER JOIN t on o.id = t.id"
       "\nWHERE x >= 1e-5 and y::int = @limit\nGROUP BY 1, 2"},
      {"with x as (select * from t where s = 'it''s  two') select * from x union all select 1",
       "with x as (\n    select *\n    from t\n    where s = 'it''s  two')\nselect *\nfrom x\n"
       "union all\nselect 1"},
      // A line comment ends its line; a Jinja statement stands on a line of its own.
      {"select -- a  b\n  a /* c  d */, extract(year from d) from t {% if x %} where d > 0 "
       "{% endif %}",
       "select -- a  b\na /* c  d */, extract(year from d)\nfrom t\n{% if x %}\nwhere d > 0\n"
       "{% endif %}"},
      {"select $$ a  b $$, \"C  d\", `e  f`, left(x, 2), sum(v) over (partition by a order by b)",
       "select $$ a  b $$, \"C  d\", `e  f`, left(x, 2), sum(v) over (partition by a order by b)"},
      // Joining around a dot must not make a number out of it, nor take a dot into one.
      {"select t . c , (x) . 5 , 5 . y", "select t.c, (x).5, 5 .y"},
      {"", ""},
      // Refused: unterminated quote, Jinja tag or comment, unpaired brackets.
      {"select 'open", "select 'open"},
      {"select {{ x", "select {{ x"},
      {"select /* x", "select /* x"},
      {"select (1", "select (1"},
      {"select  1)", "select  1)"},
  };
  for (const auto& c : cases) {
    const std::string once = vf::format_jinja_sql(c.sql);
    EXPECT_EQ(once, c.formatted) << c.sql;
    EXPECT_EQ(vf::format_jinja_sql(once), once) << c.sql;
    EXPECT_EQ(without_white_space(once), without_white_space(c.sql)) << c.sql;
  }
  // With formatting asked for, rejected SQL keeps the cleaned text.
  EXPECT_EQ(vf::dumps(vf::build_sql_context("select 'x\r\n\r\nfrom t", {}, true)),
            R"({"sql": "select 'x\nfrom t", "adj_rules": "[]"})");
  EXPECT_EQ(vf::dumps(vf::build_sql_context("select a\n\nfrom t", {"r"}, true)),
            R"({"sql": "select a\nfrom t", "adj_rules": "[r]"})");
  EXPECT_EQ(vf::dumps(vf::build_sql_context("select a  ,b", {}, true)),
            R"({"sql": "select a, b", "adj_rules": "[]"})");
}
