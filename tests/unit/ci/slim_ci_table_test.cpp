// The run results table and the success rule, on hand-made run results.
#include <gtest/gtest.h>

#include "ci/slim_ci_table.hpp"
#include "ci_test_support.hpp"

namespace vellumark::ci {
namespace {

using foundation::Json;
using testing::plain_pair;
using testing::result;
using testing::run_results;
using testing::TempDir;

// The statuses of one case, the mark expected for each row in order, and the overall success
// expected.
struct StatusCase {
  std::vector<std::string> statuses;
  std::string marks; // one letter per row: s(uccess), w(arning), e(rror)
  bool success;
};

// Each test gets a fresh temporary directory and plain project pair, and sets
// pair.after.run_results itself.
class SlimCiTable : public ::testing::Test {
protected:
  TempDir dir;
  DBTTransition pair = plain_pair(dir.path());
};

TEST_F(SlimCiTable, MarksAndSuccessFollowTheStatuses) {
  // "success" and "pass" mark a row as success, and "fail" and "error" mark it as an error. Every
  // other status, including "warn", "skipped" and the capitalised "Success", gets the warning
  // mark. Any row that is not a success makes the run unsuccessful, and an empty result list
  // counts as success.
  const std::vector<StatusCase> cases = {
      {{"success", "pass"}, "ss", true},
      {{"success", "pass", "fail", "error", "warn", "skipped"}, "sseeww", false},
      {{"warn"}, "w", false},
      {{"skipped"}, "w", false},
      {{"Success"}, "w", false},
      {{}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marks);
    Json results = Json::array();
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      results.push_back(result(c.statuses[i], "model.shop.m" + std::to_string(i)));
    }
    pair.after.run_results = run_results(results);
    EXPECT_EQ(get_slim_ci_success(pair), c.success);
    std::string html = get_slim_ci_summary_table(pair);
    std::string marks;
    // Mark cells begin with "<td>&#", an HTML numeric entity. Searching again from at + 1 moves
    // past the cell just read.
    for (std::size_t at = html.find("<td>&#"); at != std::string::npos;
         at = html.find("<td>&#", at + 1)) {
      // The mark is the text between the 4-character "<td>" and the next "</td>".
      std::string_view mark(html.data() + at + 4, html.find("</td>", at) - at - 4);
      // Any mark other than the success or error emoji is counted as a warning.
      marks += mark == SUCCESS_EMOJI ? 's' : mark == ERROR_EMOJI ? 'e' : 'w';
    }
    EXPECT_EQ(marks, c.marks) << html;
  }
}

TEST_F(SlimCiTable, RowsColumnsAndIncludeFilter) {
  pair.after.run_results = run_results(
      Json::array({result("success", "model.shop.orders", 1.23456, "OK"),
                   result("fail", "test.shop.not_null_orders_id.5a1b2c3d", 0.123456, Json(), 3),
                   result("warn", "seed.shop.raw", 12.3456)}));
  const std::string all = get_slim_ci_summary_table(pair);
  // The table is built as a single line, with no line feed anywhere.
  EXPECT_EQ(all.find('\n'), std::string::npos);
  EXPECT_NE(all.find("<th> </th><th>status</th><th>type</th><th>name</th><th>seconds</th>"
                     "<th>message</th><th>failures</th>"),
            std::string::npos)
      << all;
  // The node type is taken from the first dot segment and the name from the third, with the
  // trailing segment dropped. Seconds show as 0.123456 to 0.12, 1.23456 to 1.2 and 12.3456 to
  // 12.0, and the failures count 3 fills the last column.
  EXPECT_NE(all.find("<td>fail</td><td>test</td><td>not_null_orders_id</td><td>0.12</td>"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("<td>1.2</td><td>OK</td>"), std::string::npos) << all;
  EXPECT_NE(all.find("<td>12.0</td>"), std::string::npos) << all;
  // Row order follows the results, not the marks.
  EXPECT_LT(all.find("orders</td>"), all.find("not_null_orders_id"));
  EXPECT_LT(all.find("not_null_orders_id"), all.find("raw</td>"));

  struct IncludeCase {
    std::vector<std::string> include;
    std::vector<std::string> present, absent;
  };
  // Only rows whose mark is listed are kept. An empty list keeps the header row and no data rows.
  const std::vector<IncludeCase> cases = {
      {{std::string(ERROR_EMOJI)}, {"not_null_orders_id"}, {"orders</td>", "raw</td>"}},
      {{std::string(WARNING_EMOJI), std::string(ERROR_EMOJI)},
       {"not_null_orders_id", "raw</td>"},
       {"orders</td>"}},
      {{}, {"<th>status</th>"}, {"not_null_orders_id", "orders</td>", "raw</td>"}},
  };
  for (const auto& c : cases) {
    const std::string html = get_slim_ci_summary_table(pair, c.include);
    for (const auto& text : c.present)
      EXPECT_NE(html.find(text), std::string::npos) << text << " in " << html;
    for (const auto& text : c.absent)
      EXPECT_EQ(html.find(text), std::string::npos) << text << " in " << html;
  }
}

TEST_F(SlimCiTable, CellsAreEscapedAndLineFeedsBecomeBreaks) {
  // The message holds a line feed, quotes, angle brackets, an ampersand, backticks, a pipe and a
  // forged cell boundary.
  pair.after.run_results = run_results(
      Json::array({result("error", "model.shop.orders", 0.5,
                          "Database Error\n  near \"<script>\" | `x` & y</td><td>forged")}));
  const std::string html = get_slim_ci_summary_table(pair);
  // Quotes, angle brackets and ampersands become entities, the line feed becomes <br>, and
  // backticks and pipes are left alone. The forged "</td><td>" therefore stays text inside one
  // cell.
  EXPECT_NE(html.find("Database Error<br>  near &quot;&lt;script&gt;&quot; | `x` &amp; "
                      "y&lt;/td&gt;&lt;td&gt;forged"),
            std::string::npos)
      << html;
  // No raw script tag may survive anywhere in the table.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
}

TEST_F(SlimCiTable, AFailedBuildIsNoSuccessWhateverItsResults) {
  pair.after.run_results = run_results(Json::array({result("success", "model.shop.orders")}));
  // A failed build makes the check unsuccessful even when every result succeeded.
  pair.build_success = false;
  EXPECT_FALSE(get_slim_ci_success(pair));
  pair.build_success = true;
  EXPECT_TRUE(get_slim_ci_success(pair));
}

TEST_F(SlimCiTable, Errors) {
  // A fresh pair has no run results loaded, and the success rule throws rather than answering.
  EXPECT_THROW(get_slim_ci_success(pair), std::exception); // nothing loaded
  pair.after.run_results = Json();                         // file was missing
  EXPECT_THROW(get_slim_ci_summary_table(pair), std::exception);
  // "model.orders" has two dot segments rather than three and is refused.
  pair.after.run_results = run_results(Json::array({result("success", "model.orders")}));
  EXPECT_THROW(get_slim_ci_summary_table(pair), std::exception);
  Json record = result("success", "model.shop.orders");
  // A record without a status is refused by the success rule.
  record.erase("status");
  pair.after.run_results = run_results(Json::array({record}));
  EXPECT_THROW(get_slim_ci_success(pair), std::exception);
}

} // namespace
} // namespace vellumark::ci
