/*
 * Tests how DBTError finds dbt's error headings in command output, what text it extracts after
 * them, and how adj_dbt_output moves that text into the stderr of a failed command's envelope.
 * Only string output is searched; JSON records and null count as no error. Which heading wins when
 * several appear is decided by the marker table, and extracted text is trimmed of Unicode
 * whitespace. The last test runs the same functions over console output recorded from dbt in the
 * dbt17 and dbt14 fixture sets.
 */
#include "foundation/dbt_errors.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/atomic_file.hpp"
#include "foundation/json_writer.hpp"

namespace vf = vellumark::foundation;
using vf::DBTError;
using vf::Json;

TEST(DBTError, FindsAndExtractsMarkers) {
  struct Case {
    std::optional<std::string> text;
    bool has;
    std::optional<std::string> extracted;
  };
  const Case cases[] = {
      {std::nullopt, false, std::nullopt},
      {"", false, std::nullopt},
      {"all good", false, std::nullopt},
      {"database error in lower case", false, std::nullopt},
      {"xDatabase Errorx", true, "x"},
      // Precedence follows the marker table, not the position in the text.
      {"Compilation Error\n  first\nRuntime Error\n  second  \n", true, "second"},
      {"output ends in Dependency Error", true, ""},
      {"Database Error one Database Error two", true, "one Database Error two"},
      {"Database Error\n\xc2\xa0 details\xe2\x80\x83\n", true, "details"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DBTError::has_dbt_error(c.text), c.has) << c.text.value_or("<absent>");
    EXPECT_EQ(DBTError::extract_dbt_error(c.text), c.extracted) << c.text.value_or("<absent>");
  }
  // A JSON value that is not a string is not searched, even when a record holds a heading.
  const Json records = Json::array({Json::object({{"msg", "Database Error"}})});
  EXPECT_FALSE(DBTError::has_dbt_error(records));
  EXPECT_EQ(DBTError::extract_dbt_error(records), std::nullopt);
  EXPECT_FALSE(DBTError::has_dbt_error(Json()));
}

TEST(DBTError, AdjustsTheEnvelope) {
  struct Case {
    bool success;
    Json stdout_payload;
    Json stderr_payload;
    std::string expected;
  };
  const Json records = Json::array({Json::object({{"a", 1}})});
  // Only a failed command with a heading in stdout and an empty stderr is changed: stdout is
  // emptied and stderr gets the extracted text. Success, a non-empty stderr, no heading or
  // non-string stdout leave it as it was, and a null stderr comes out as "".
  const Case cases[] = {
      {false, "x\nCompilation Error\n  bad ref\n", "",
       R"({"success": false, "stdout": "", "stderr": "bad ref"})"},
      {false, "Compilation Error", Json(), R"({"success": false, "stdout": "", "stderr": ""})"},
      {true, "Compilation Error here", "",
       R"({"success": true, "stdout": "Compilation Error here", "stderr": ""})"},
      {false, "Database Error x", "kept",
       R"({"success": false, "stdout": "Database Error x", "stderr": "kept"})"},
      {false, "no marker", "", R"({"success": false, "stdout": "no marker", "stderr": ""})"},
      {false, records, "", R"({"success": false, "stdout": [{"a": 1}], "stderr": ""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vf::dumps(DBTError::adj_dbt_output(c.success, c.stdout_payload, c.stderr_payload)),
              c.expected);
    // An operation's typed outcome always has a text for stderr: it is adjusted alike.
    if (c.stderr_payload.is_string()) {
      // Built only when stderr is a string, since the outcome holds stderr as text; the
      // null-stderr case goes through the Json overload alone.
      const vf::CommandOutcome outcome{c.success, c.stdout_payload, c.stderr_payload.str()};
      EXPECT_EQ(vf::dumps(DBTError::adj_dbt_output(outcome)), c.expected);
    }
  }
}

// What real dbt printed (tests/fixtures/dbt_console). A failed data test and a YAML parse
// failure carry none of the four headings of their own: the first is not seen as an error at all,
// the second only through the "Runtime Error" that dbt happens to print inside its message.
TEST(DBTError, RecordedDbtOutput) {
  struct Case {
    std::string file;
    bool has;
    std::string extracted_start;
  };
  // Compilation errors from both versions begin with the same model line.
  const std::string model_error = "Model 'model.shop.broken_ref' (models/marts/broken_ref.sql)";
  const Case cases[] = {
      {"dbt17/success", false, ""},
      {"dbt17/compilation_error", true, model_error},
      {"dbt17/database_error", true, "in model broken_column (models/marts/broken_column.sql)"},
      {"dbt17/database_error_postgres", true,
       "in model broken_column (models/marts/broken_column.sql)"},
      {"dbt17/failed_test", false, ""},
      {"dbt17/parse_error", true, "Syntax error near line 5"},
      {"dbt14/success", false, ""},
      {"dbt14/compilation_error", true, model_error},
      {"dbt14/database_error", true, "in model broken_column (models/marts/broken_column.sql)"},
      {"dbt14/failed_test", false, ""},
      {"dbt14/parse_error", true, "Syntax error near line 5"},
  };
  for (const auto& c : cases) {
    // VELLUMARK_FIXTURES_DIR is a macro naming the fixture directory; each case reads the recorded
    // stdout file.
    const std::string out =
        vf::read_file(std::string(VELLUMARK_FIXTURES_DIR) + "/dbt_console/" + c.file + ".stdout");
    EXPECT_EQ(DBTError::has_dbt_error(out), c.has) << c.file;
    const auto extracted = DBTError::extract_dbt_error(out);
    // Same shape as a failed run with an empty stderr, so a found heading must move its text to
    // stderr and empty stdout, while output without one stays byte for byte.
    const Json envelope = DBTError::adj_dbt_output(false, out, "");
    if (!c.has) {
      EXPECT_EQ(extracted, std::nullopt) << c.file;
      EXPECT_EQ(envelope.at("stdout").as_string(), out) << c.file;
      continue;
    }
    // ASSERT ends the test here, so the dereferences below never meet an empty optional.
    ASSERT_TRUE(extracted.has_value()) << c.file;
    // Only the start of the extracted text is pinned, so the rest of dbt's longer messages need
    // not be copied into the cases.
    EXPECT_EQ(extracted->substr(0, c.extracted_start.size()), c.extracted_start) << c.file;
    EXPECT_EQ(envelope.at("stdout").as_string(), "") << c.file;
    EXPECT_EQ(envelope.at("stderr").as_string(), *extracted) << c.file;
  }
}
