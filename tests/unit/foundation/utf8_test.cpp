/*
 * Checks the UTF-8 helpers from three sides: strict validation reports the offset of the first bad
 * sequence; decoding reads one code point at a time, letting surrogates through and turning bad
 * bytes into the replacement character; and encoding reads back through decoding as the same code
 * point.
 */
#include "foundation/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vf = vellumark::foundation;

namespace {

// The offset is that of the bad sequence's first byte, not of the byte where it goes wrong, e.g. 2
// for the overlong NUL after "ab". is_valid_utf8 must hold exactly when no offset is found.
TEST(Utf8, StrictCheckFindsTheFirstBadByte) {
  struct Case {
    std::string bytes;
    std::size_t bad;
  };
  const auto npos = std::string_view::npos;
  const Case cases[] = {
      {"plain ascii", npos},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", npos},
      {"ab\xc0\x80", 2},         // overlong NUL
      {"a\xe0\x80\xaf", 1},      // overlong slash
      {"\xed\xa0\x80", 0},       // a surrogate is not UTF-8
      {"ok\xf4\x90\x80\x80", 2}, // above U+10FFFF
      {"\xe2\x82", 0},           // cut short
      {"x\x80", 1},              // stray continuation byte
      {"\xf0\x9f\x98\x80\xff", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vf::invalid_utf8_offset(c.bytes), c.bad) << c.bytes;
    EXPECT_EQ(vf::is_valid_utf8(c.bytes), c.bad == npos) << c.bytes;
  }
}

// Unlike the strict check, decode_utf8 accepts an encoded surrogate. Any other bad sequence gives
// the replacement character with length 1, so a caller steps one byte and tries again.
TEST(Utf8, DecodingKeepsSurrogatesAndStepsOverBadBytes) {
  struct Case {
    std::string text;
    char32_t code_point;
    std::size_t length;
  };
  const char32_t bad = vf::REPLACEMENT_CHARACTER;
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x80\xa8", 0x2028, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xed\xa0\x80", 0xD800, 3}, // lone surrogate, as JSON texts may hold
      {"\xc0\x8a", bad, 1},        // overlong line feed
      {"\xf4\x90\x80\x80", bad, 1},
      {"\xe2\x82", bad, 1},
      {"\x80", bad, 1},
      {"\xff", bad, 1},
  };
  for (const auto& c : cases) {
    const vf::DecodedCodePoint d = vf::decode_utf8(c.text, 0);
    EXPECT_EQ(d.code_point, c.code_point) << c.text;
    EXPECT_EQ(d.length, c.length) << c.text;
  }
}

// Each code point is appended after "x" and decoded at offset 1, so its length must equal the
// bytes appended. The values sit on each encoding-length boundary, and the surrogate round-trips
// but fails strict validation.
TEST(Utf8, EncodingReadsBackAsTheSameCodePoint) {
  for (const char32_t cp : {U'\0', U'A', char32_t{0x7FF}, char32_t{0x800}, char32_t{0xD800},
                            char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string out = "x";
    vf::append_utf8(out, cp);
    const vf::DecodedCodePoint d = vf::decode_utf8(out, 1);
    EXPECT_EQ(d.code_point, cp);
    EXPECT_EQ(d.length, out.size() - 1);
    EXPECT_EQ(vf::is_valid_utf8(out), !vf::is_surrogate(cp)) << static_cast<unsigned>(cp);
  }
}

} // namespace
