// Line numbers in the warehouse's messages name lines of the model, not of what was sent.
#include <gtest/gtest.h>

#include "warehouse/error_lines.hpp"

namespace vellumark::warehouse {
namespace {

TEST(ModelErrorLines, RenumberedToTheModel) {
  const std::string two = "EXPLAIN (\n    select 1 as a) x\n    from t\n)\n";
  const std::string twice = "select * from (\n    select a\n    from t\n    union all\n"
                            "    select a\n    from t\n) as qp limit 100\n";
  struct Case {
    const char* name;
    std::string sent;
    std::string message;
    std::string expected;
  };
  const Case cases[] = {
      {"first line", two, "syntax error at or near \"x\"\n  LINE 5:     select 1 as a) x\n    ^",
       "syntax error at or near \"x\"\n  LINE 1:     select 1 as a) x\n    ^"},
      {"second line", two, "relation \"t\" does not exist\n  LINE 6:     from t\n",
       "relation \"t\" does not exist\n  LINE 2:     from t\n"},
      // dbt's usual lines before the statement tell which of two alike lines was meant.
      {"a line quoted twice", twice, "LINE 9:     from t", "LINE 5:     from t"},
      {"a long line quoted in part", two, "LINE 6: ...rom t...", "LINE 2: ...rom t..."},
      {"the wrapper's closing line", two, "syntax error at end of input\nLINE 7: )",
       "syntax error at end of input\nLINE 2: )"},
      {"a line not sent", two, "LINE 5: select 2", "LINE 5: select 2"},
      {"no line", two, "permission denied for table t", "permission denied for table t"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(model_error_lines(c.message, c.sent), c.expected) << c.name;
}

} // namespace
} // namespace vellumark::warehouse
