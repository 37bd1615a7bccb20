/*
 * Checks parse_json against the behaviour of Python's json module. Accepted texts are written back
 * with dumps and compared as text, so the kind of each number shows. Rejected texts must raise
 * JsonParseError with Python's reason plus the byte offset, line and column. The last test pads
 * strings so an escape and a two-byte character fall at every alignment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/json.hpp"

namespace vf = vellumark::foundation;

// Each input is read and written back with the Python-compatible writer.
TEST(JsonReader, ReadsWhatPythonReads) {
  struct Case {
    std::string text;
    std::string dumped;
  };
  // An integer -0 stays 0, while -0.0 keeps its sign. Exponents that overflow become ±Infinity and
  // those that underflow become 0.0. An integer beyond the uint64 maximum, such as
  // 18446744073709551616, becomes a float. Lone surrogate escapes are kept as they are.
  const Case cases[] = {
      {" {\"a\" : [1, -2, 3.5e2, 0.1, -0, -0.0, 1E400, -1e400, 1e-400]}\n",
       R"({"a": [1, -2, 350.0, 0.1, 0, -0.0, Infinity, -Infinity, 0.0]})"},
      {"[9223372036854775807, -9223372036854775808, 18446744073709551615, 18446744073709551616]",
       "[9223372036854775807, -9223372036854775808, 18446744073709551615, 1.8446744073709552e+19]"},
      {"[NaN, Infinity, -Infinity, true, false, null]",
       "[NaN, Infinity, -Infinity, true, false, null]"},
      {R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "\ud800x", "\udc00"])",
       R"(["\"\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "\ud800x", "\udc00"])"},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", R"("caf\u00e9 \ud83d\ude00")"},
      {"{}", "{}"},
      {"[[], {}, [[]]]", "[[], {}, [[]]]"},
      {"\"\"", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vf::dumps(vf::parse_json(c.text)), c.dumped) << c.text;
  }
}

TEST(JsonReader, ReportsErrorsWithPosition) {
  struct Case {
    std::string text;
    std::string reason;
    std::size_t offset;
    std::size_t line;
    std::size_t column;
  };
  const Case cases[] = {
      {"", "Expecting value", 0, 1, 1},
      {"[1,]", "Expecting value", 3, 1, 4},
      {"{\"a\" 1}", "Expecting ':' delimiter", 5, 1, 6},
      {"{\"a\":1,}", "Expecting property name enclosed in double quotes", 7, 1, 8},
      {"{'a':1}", "Expecting property name enclosed in double quotes", 1, 1, 2},
      {"[1 2]", "Expecting ',' delimiter", 3, 1, 4},
      {"{\n  \"a\": tru\n}", "Expecting value", 9, 2, 8},
      {"\"abc", "Unterminated string starting at", 0, 1, 1},
      {"\"a\nb\"", "Invalid control character at", 2, 1, 3},
      {"\"\\x\"", "Invalid \\escape", 1, 1, 2},
      {"\"\\u12g4\"", "Invalid \\uXXXX escape", 3, 1, 4},
      {"\"\xff\"", "Invalid UTF-8 byte", 1, 1, 2},
      {"\"\xed\xa0\x80\"", "Invalid UTF-8 byte", 1, 1, 2},
      {"[1] x", "Extra data", 4, 1, 5},
      {"01", "Extra data", 1, 1, 2},
      {"-", "Expecting value", 0, 1, 1},
      {"1.", "Extra data", 1, 1, 2},
      {std::string(3000, '['), "Nesting too deep", vf::MAX_JSON_DEPTH, 1, vf::MAX_JSON_DEPTH + 1},
  };
  for (const auto& c : cases) {
    try {
      vf::parse_json(c.text);
      // Reached only when parsing did not throw.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const vf::JsonParseError& e) {
      EXPECT_EQ(e.reason(), c.reason) << c.text;
      EXPECT_EQ(e.offset(), c.offset) << c.text;
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(e.column(), c.column) << c.text;
    }
  }
}

TEST(JsonReader, LongStringsAcrossScanBlocks) {
  // Escapes and multi-byte characters at every offset around the 16-byte scan blocks.
  for (std::size_t pad = 0; pad < 40; ++pad) {
    std::string body(pad, 'x');
    std::string text = "\"" + body + "\\n\xc3\xa9" + body + "\"";
    // The decoded text holds a real newline where the input had the two-character escape.
    EXPECT_EQ(vf::parse_json(text).as_string(), body + "\n\xc3\xa9" + body) << pad;
  }
}
