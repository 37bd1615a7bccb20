// The texts the warehouse operations send: macro text, EXPLAIN and preview statements.
#include <gtest/gtest.h>

#include "project/templates.hpp"
#include "warehouse/macro_runner.hpp"
#include "warehouse/preview.hpp"
#include "warehouse/validate.hpp"

namespace vellumark::warehouse {
namespace {

TEST(MacroText, FillsContentsFirstThenThePlaceholdersAlsoInsideThem) {
  struct Case {
    std::string contents;
    std::optional<std::string> save_path;
    std::string expected;
  };
  const std::string_view tmpl = "{% macro <macro_name>() %}|<macro_contents>|'<save_path>'";
  const Case cases[] = {
      {"select 1", "/t/x.json", "{% macro m_1() %}|select 1|'/t/x.json'"},
      // The contents go in first, so their placeholders are filled as well.
      {"select '<macro_name>', '<save_path>'", "/t/x.json",
       "{% macro m_1() %}|select 'm_1', '/t/x.json'|'/t/x.json'"},
      {"select '<macro_name>', '<save_path>'", std::nullopt,
       "{% macro m_1() %}|select 'm_1', '<save_path>'|'<save_path>'"},
      // Inserted values are not searched again.
      {"<macro_contents>", "/t/<macro_name>.json",
       "{% macro m_1() %}|<macro_contents>|'/t/<macro_name>.json'"},
      // A path that would end the literal or escape from it stays inside it.
      {"q", "/t/it's\\x.json", "{% macro m_1() %}|q|'/t/it\\'s\\\\x.json'"},
      {"q", std::nullopt, "{% macro m_1() %}|q|'<save_path>'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fill_macro_template(tmpl, "m_1", c.contents, c.save_path), c.expected) << c.contents;
}

TEST(MacroText, VerbatimSqlHasNoJinjaOutsideRawBlocks) {
  struct Case {
    std::string sql;
    std::string expected;
  };
  const Case cases[] = {
      {"select 1", "{% raw %}select 1{% endraw %}"},
      {"", ""},
      {"select '{{ x }}', '{# c #}'", "{% raw %}select '{{ x }}', '{# c #}'{% endraw %}"},
      // "{%" leaves the raw block, so an "endraw" in the SQL cannot close it.
      {"a {% endraw %} b", "{% raw %}a {% endraw %}{{ '{%' }}{% raw %} endraw %} b{% endraw %}"},
      {"{%", "{{ '{%' }}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(jinja_verbatim(c.sql), c.expected) << c.sql;
}

TEST(MacroText, StatementsWrapIndentedSql) {
  EXPECT_EQ(explain_statement(foundation::DBTDialect::POSTGRES, "select 1\nfrom t\n"),
            "EXPLAIN (\n    select 1\n    from t\n)\n");
  EXPECT_EQ(explain_statement(foundation::DBTDialect::SNOWFLAKE, "select 1"),
            "EXPLAIN USING JSON (\n    select 1\n)\n");
  EXPECT_EQ(preview_query("select 1\nfrom t", 100),
            "select * from (\n    select 1\n    from t\n) as qp limit 100\n");
  EXPECT_EQ(preview_query("select 1", 0), "select * from (\n    select 1\n) as qp limit 0\n");
  EXPECT_EQ(preview_query("select 1\n", std::nullopt), "select * from (\n    select 1\n) as qp \n");
}

} // namespace
} // namespace vellumark::warehouse
