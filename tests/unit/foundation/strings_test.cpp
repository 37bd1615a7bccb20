/*
 * Checks the text helpers against python3 itself: split_lines, strip_whitespace and has_non_space
 * are run on seven fixed edge texts plus 400 seeded random ones, and each answer is compared with
 * what the text.py script returns through python_oracle. Malformed UTF-8 is checked apart, since
 * it must count as neither a line boundary nor white space. get_text_after and indent_sql are
 * checked on hand-written cases.
 */
#include "foundation/strings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "python_oracle.hpp"

namespace vf = vellumark::foundation;
using vf::Json;

namespace {

// Random texts over an alphabet rich in line boundaries and Unicode white space, so the
// boundary and white-space tables are exercised in every combination.
std::vector<std::string> generated_texts() {
  // clang-format off
  const std::vector<std::string> alphabet = {
      "a", "Z", "7", " ", "\t", "\n", "\r", "\r\n", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\x1f",
      "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x8a", "\xe2\x80\x8b",
      "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
      "\xef\xbb\xbf", "\xc3\xa9", "\xf0\x9f\x98\x80", "x y", "--", "\n\n", "\r\r\n"};
  // clang-format on
  std::mt19937 rng(7);
  // pick chooses one alphabet entry and length draws 0 to 12 entries per text; since entries such
  // as "\r\r\n" span several bytes, a text can be longer than 12 bytes.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  // The fixed texts come first: the empty text, lone and paired line ends, a line end at either
  // edge, and white space only.
  std::vector<std::string> texts = {"", "\n", "\r\n", "a\n", "\na", "a\r\n\r\nb", " \t "};
  for (int i = 0; i < 400; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n)
      text += alphabet[pick(rng)];
    texts.push_back(text);
  }
  return texts;
}

} // namespace

// Each text goes to python3 as a one-element JSON array, and answer i is read as [lines,
// stripped]. Comparing dumps of the two line lists checks both the count and the order of the
// lines.
TEST(Strings, LineSplittingAndStrippingMatchPython) {
  const auto texts = generated_texts();
  std::vector<Json> inputs;
  for (const auto& t : texts)
    inputs.push_back(Json::array({t}));
  const auto expected = vellumark::test::python_oracle("text.py", inputs);
  // ASSERT rather than EXPECT, so a short answer stops the test before expected is indexed past
  // its end.
  ASSERT_EQ(expected.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Json lines = Json::array();
    for (const auto& line : vf::split_lines(texts[i]))
      lines.push_back(line);
    EXPECT_EQ(vf::dumps(lines), vf::dumps(expected[i].at(0))) << vf::dumps(inputs[i]);
    EXPECT_EQ(vf::strip_whitespace(texts[i]), expected[i].at(1).as_string())
        << vf::dumps(inputs[i]);
    // has_non_space must be true exactly when the stripped text is non-empty; " \t " strips to ""
    // and so has no non-space.
    EXPECT_EQ(vf::has_non_space(texts[i]), !expected[i].at(1).as_string().empty());
  }
}

TEST(Strings, MalformedUtf8IsNeitherBoundaryNorSpace) {
  // An overlong line feed (C0 8A) and a lone continuation byte are ordinary bytes.
  EXPECT_EQ(vf::split_lines("a\xc0\x8a"
                            "b"),
            std::vector<std::string>{"a\xc0\x8a"
                                     "b"});
  // The stray bytes at both edges are not white space, so nothing is stripped, even though spaces
  // lie just inside them.
  EXPECT_EQ(vf::strip_whitespace("\x80 x \xc2"), "\x80 x \xc2");
}

// The result is what follows the first occurrence of the marker ("a Error b Error c" gives " b
// Error c"), an empty text when the marker is absent, and the whole text when the marker is empty.
TEST(Strings, GetTextAfter) {
  struct Case {
    std::string text, marker, expected;
  };
  const Case cases[] = {
      {"Error\n  details", "Error", "\n  details"},
      {"a Error b Error c", "Error", " b Error c"},
      {"nothing here", "Error", ""},
      {"whole", "", "whole"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vf::get_text_after(c.text, c.marker), c.expected);
}

// A missing or empty text gives nullopt. Otherwise each line, CRLF included, gets four leading
// spaces, a blank line too, and a trailing newline adds no final indented line.
TEST(Strings, IndentSql) {
  struct Case {
    std::optional<std::string> sql;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"select 1\nfrom t\n", "    select 1\n    from t"},
      {"select 1\r\n\r\nfrom t", "    select 1\n    \n    from t"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vf::indent_sql(c.sql), c.expected);
}
