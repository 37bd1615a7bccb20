/*
 * Checks the CLI error record and the SQL context built for it. It covers the dictionary form with
 * its fixed key order, to_string matching that dictionary's dump, how attach_context fills the
 * context key, how build_sql_context cleans SQL and renders the rule list, and the string of each
 * error type in list order.
 */
#include "foundation/errors.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/json_writer.hpp"

namespace vf = vellumark::foundation;

TEST(Errors, ErrorDictionary) {
  vf::VellumarkCliError error{"model.shop.orders", vf::VellumarkErrorType::CYCLE_ERROR,
                              "Cycle detected: []", vf::DBTDialect::SNOWFLAKE, std::nullopt};
  EXPECT_EQ(
      vf::dumps(error.to_dict()),
      R"({"node_id": "model.shop.orders", "type": "CycleError", "msg": "Cycle detected: []", )"
      R"("dialect": "snowflake", "context": null})");
  // to_string must equal the dumped dictionary, so both forms change together.
  EXPECT_EQ(error.to_string(), vf::dumps(error.to_dict()));

  // With no SQL and no rules the context becomes an empty object rather than null.
  error.attach_context(std::nullopt, {});
  EXPECT_EQ(vf::dumps(error.to_dict().at("context")), "{}");
  // A cleared message dumps as null, and the rules become one bracketed, comma-separated string
  // rather than a JSON array.
  error.msg = std::nullopt;
  error.attach_context("select 1", {"qualify", "pushdown_projections"});
  EXPECT_EQ(vf::dumps(error.to_dict()),
            R"({"node_id": "model.shop.orders", "type": "CycleError", "msg": null, )"
            R"("dialect": "snowflake", "context": {"sql": "select 1", )"
            R"("adj_rules": "[qualify, pushdown_projections]"}})");
}

TEST(Errors, SqlContext) {
  struct Case {
    std::string sql;
    std::vector<std::string> rules;
    std::string expected;
  };
  // In the first case the empty line and the lines holding only spaces collapse into a single line
  // feed, while spaces at the ends of kept lines stay.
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

TEST(Errors, TypeValues) {
  const char* expected[] = {"FileNotFoundError", "DatabaseError", "OptimizeError",
                            "ParseError",        "CycleError",    "NoContentsError",
                            "MiscellaneousError"};
  // Index i pairs each listed type with its expected string, so the list order is checked as well
  // as the values.
  for (std::size_t i = 0; i < vf::ALL_VELLUMARK_ERROR_TYPES.size(); ++i) {
    EXPECT_EQ(vf::to_string(vf::ALL_VELLUMARK_ERROR_TYPES[i]), expected[i]);
  }
}
