// The Slim CI summary on hand-made run results: its head lines, the levels of the table and the
// notices that replace what does not fit, and the details blocks.
#include <gtest/gtest.h>

#include "ci/github_text.hpp"
#include "ci/slim_ci_summary.hpp"
#include "ci/slim_ci_table.hpp"
#include "ci_test_support.hpp"

namespace vellumark::ci {
namespace {

using foundation::Json;
using testing::plain_pair;
using testing::result;
using testing::run_results;
using testing::TempDir;

// compare over prefix.size() characters from the start; a text shorter than the prefix never
// compares equal.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Each test gets a fresh temporary directory and a plain project pair, and sets
// pair.after.run_results before building a summary.
class SlimCiSummary : public ::testing::Test {
protected:
  TempDir dir;
  DBTTransition pair = plain_pair(dir.path());
};

TEST_F(SlimCiSummary, HeadLines) {
  struct Case {
    std::string status;
    Json elapsed;
    std::string head;
  };
  // "pass" and "success" give a Note head; "error" and "skipped" give a Warning head. The expected
  // texts pin the time format: 12.34 shows as 12.0, 9.6 as 10.0, 44.5 as 44.0, 0.37 as 0.4, 0 as 0
  // and 0.00004 as 4e-05.
  const std::vector<Case> cases = {
      {"pass", 12.34, "> [!Note]\n> - Run succeeded in 12.0 seconds\n\n ### Summary\n<table"},
      {"error", 9.6, "> [!Warning]\n> - Run failed in 10.0 seconds\n\n ### Summary\n<table"},
      {"skipped", 0.37, "> [!Warning]\n> - Run failed in 0.4 seconds\n\n"},
      {"success", 44.5, "> [!Note]\n> - Run succeeded in 44.0 seconds\n\n"},
      {"success", 0, "> [!Note]\n> - Run succeeded in 0 seconds\n\n"},
      {"success", 0.00004, "> [!Note]\n> - Run succeeded in 4e-05 seconds\n\n"},
  };
  for (const auto& c : cases) {
    Json doc = run_results(Json::array({result(c.status, "model.shop.orders")}));
    // elapsed_time is overwritten after run_results builds the document, so only the time differs
    // between cases.
    doc["elapsed_time"] = c.elapsed;
    pair.after.run_results = doc;
    const std::string summary = get_slim_ci_summary(pair, false);
    EXPECT_TRUE(starts_with(summary, c.head)) << summary;
    // Without details the summary ends with the closing table tag.
    EXPECT_EQ(summary.substr(summary.size() - 8), "</table>");
  }
}

TEST_F(SlimCiSummary, NothingToBuild) {
  pair.after.run_results = run_results(Json::array());
  // Both modes show the nothing-to-build message under the Summary heading, but only the details
  // mode adds a Details heading.
  for (bool details : {false, true}) {
    const std::string summary = get_slim_ci_summary(pair, details);
    EXPECT_NE(summary.find(" ### Summary\n" + std::string(NOTHING_TO_BUILD_MSG)), std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("\n ### Details\n") != std::string::npos, details);
  }
}

// `rows` results of the given status, each with a message of `message_length` characters.
Json many(const std::string& status, std::size_t rows, std::size_t message_length,
          const std::string& fill = "x") {
  Json results = Json::array();
  std::string message;
  // The message grows by whole fills until its byte length reaches message_length fills. A
  // one-byte fill gives message_length bytes, and a four-byte fill gives message_length characters
  // of four bytes each.
  while (message.size() < message_length * fill.size())
    message += fill;
  for (std::size_t i = 0; i < rows; ++i) {
    // Names end in status plus index, so "success19" is the twentieth success row and "error1" the
    // second error row. Every row takes 0.5 seconds.
    results.push_back(result(status, "model.shop." + status + std::to_string(i), 0.5, message));
  }
  return results;
}

// Flattens the given arrays into one, keeping their order, so rows of each status stay grouped.
Json concat(std::initializer_list<Json> lists) {
  Json out = Json::array();
  for (const Json& list : lists)
    for (const Json& item : list.as_array())
      out.push_back(item);
  return out;
}

TEST_F(SlimCiSummary, TheTableShrinksByWholeClassesAndTheWholeTextStaysInTheBudget) {
  struct Case {
    const char* name;
    Json results;
    std::vector<std::string> present, absent;
  };
  // The partial notice follows a closed table, which still holds the rows that fit.
  const std::string partial =
      "</table>\n" + std::string(TRUNCATE_NOTIFICATION_HELPER) + std::string(PARTIAL_TRUNCATE_MSG);
  // The full notice stands in place of the whole table, right after the Summary heading.
  const std::string full =
      " ### Summary\n" + std::string(TRUNCATE_NOTIFICATION_HELPER) + std::string(FULL_TRUNCATE_MSG);
  // The cases show that whole status classes are dropped, success rows first and then warnings,
  // while error rows are kept as long as they fit; when even the errors do not fit, no table cell
  // remains. In the code-points case, 50 rows of 300 four-byte characters are 60000 bytes but only
  // 15000 characters, and every row still fits.
  const std::vector<Case> cases = {
      {"all rows fit",
       concat({many("success", 20, 100), many("error", 2, 100)}),
       {"success19", "error1"},
       {std::string(PARTIAL_TRUNCATE_MSG)}},
      {"success rows given up",
       concat({many("success", 200, 400), many("warn", 2, 100), many("error", 2, 100)}),
       {"warn1", "error1", partial},
       {"success0"}},
      {"only errors fit",
       concat({many("warn", 200, 400), many("error", 2, 100)}),
       {"error1", partial},
       {"warn0"}},
      {"nothing fits", many("error", 200, 400), {full}, {"<td>error</td>"}},
      // Characters, not bytes, are counted: 4-byte characters fill the budget 4 times slower.
      {"code points counted", many("success", 50, 300, "\xF0\x9F\x92\xBF"), {"success49"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pair.after.run_results = run_results(c.results);
    for (bool details : {false, true}) {
      const std::string summary = get_slim_ci_summary(pair, details);
      // The budget holds for the whole summary, with and without details, counted in characters.
      EXPECT_LE(count_characters(summary), MAX_GITHUB_COMMENT_LENGTH);
      for (const auto& text : c.present)
        EXPECT_NE(summary.find(text), std::string::npos) << text;
      for (const auto& text : c.absent)
        EXPECT_EQ(summary.find(text), std::string::npos) << text;
    }
  }
}

TEST_F(SlimCiSummary, DetailsBlocksGiveWayToTheNoticeWhenTheyWouldPassTheBudget) {
  // 90 error rows with 400-character messages overflow the run-results details block, which then
  // shows FULL_TRUNCATE_MSG in place of its table. The metadata and arguments blocks still show
  // their tables. The one-argument call includes the details blocks.
  pair.after.run_results = run_results(many("error", 90, 400));
  const std::string summary = get_slim_ci_summary(pair);
  EXPECT_LE(count_characters(summary), MAX_GITHUB_COMMENT_LENGTH);
  EXPECT_NE(summary.find("<details><summary>Metadata</summary>\n<table"), std::string::npos);
  EXPECT_NE(summary.find("<details><summary>Arguments</summary>\n<table"), std::string::npos);
  EXPECT_NE(summary.find("<details><summary>Run results</summary>\n" +
                         std::string(FULL_TRUNCATE_MSG) + "</details>\n"),
            std::string::npos)
      << summary.substr(summary.size() - 400);

  // With two short rows the run-results block keeps its table, and the summary ends with that
  // block's closing tag.
  pair.after.run_results = run_results(many("pass", 2, 10));
  const std::string small = get_slim_ci_summary(pair);
  EXPECT_NE(small.find("<details><summary>Run results</summary>\n<table"), std::string::npos);
  EXPECT_EQ(small.substr(small.size() - 11), "</details>\n");
}

TEST_F(SlimCiSummary, DetailsHelper) {
  Json doc = run_results(many("pass", 1, 10));
  // The note holds a run of four backticks, which the fenced output below must outgrow.
  doc["metadata"]["note"] = "a ```` b";
  pair.after.run_results = doc;
  // Without the length of the text so far, the block never fits.
  EXPECT_EQ(slim_ci_details_helper(pair, "metadata"), "<details><summary>Metadata</summary>\n" +
                                                          std::string(FULL_TRUNCATE_MSG) +
                                                          "</details>\n");
  // An empty title is taken from the key with its first letter raised, giving "Args". True asks
  // for a table, and 0 says nothing has been used of the budget yet.
  const std::string titled = slim_ci_details_helper(pair, "args", "", true, 0);
  EXPECT_TRUE(starts_with(titled, "<details><summary>Args</summary>\n<table")) << titled;
  EXPECT_NE(titled.find("<th>which</th><td>build</td>"), std::string::npos) << titled;
  // The fence outgrows every backtick run inside, so the block cannot be closed early.
  const std::string fenced = slim_ci_details_helper(pair, "metadata", "META data", false, 0);
  // The given title "META data" shows as "Meta data". False asks for a fenced yaml block whose
  // fence is five backticks, one more than the note holds, and the JSON body is indented by four
  // spaces.
  EXPECT_TRUE(starts_with(fenced, "<details><summary>Meta data</summary>\n`````yaml\n{\n    "))
      << fenced;
  EXPECT_NE(fenced.find("\n`````</details>\n"), std::string::npos) << fenced;
}

// A run shorter than three backticks keeps the plain three-backtick fence; a run of four needs
// five.
TEST(FencedBlock, FenceIsLongerThanAnyBacktickRun) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "```\nplain\n```"},
      {"a `` b", "```\na `` b\n```"},
      {"```` inside", "`````\n```` inside\n`````"},
  };
  for (const auto& [text, fenced] : cases)
    EXPECT_EQ(code_block(text), fenced);
}

} // namespace
} // namespace vellumark::ci
