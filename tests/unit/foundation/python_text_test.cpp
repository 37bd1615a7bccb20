#include <gtest/gtest.h>

#include "foundation/python_text.hpp"

using vellumark::foundation::quoted_text_literal;
using vellumark::foundation::unicode_lower;

TEST(QuotedTextLiteral, QuotesAndEscapesAsPythonRepr) {
  struct Case {
    const char* text;
    const char* literal;
  } cases[] = {
      {"base.id", "'base.id'"},
      {"", "''"},
      {"o'neil.id", "\"o'neil.id\""}, // a single quote switches to double quotes
      {"a'b\"c", "'a\\'b\"c'"},       // both quotes: single, the single escaped
      {"say \"hi\"", "'say \"hi\"'"}, // double quotes alone need nothing
      {"back\\slash", "'back\\\\slash'"},
      {"tab\tnl\ncr\r", "'tab\\tnl\\ncr\\r'"},
      {"bell\x07"
       "del\x7f",
       "'bell\\x07del\\x7f'"},
      {"caf\xc3\xa9.\xe5\x88\x97", "'caf\xc3\xa9.\xe5\x88\x97'"}, // printable letters stay
      {"nb\xc2\xa0sp", "'nb\\xa0sp'"},                            // U+00A0 is a separator
      {"zw\xe2\x80\x8bsp", "'zw\\u200bsp'"},                      // U+200B is a format char
      {"pua\xf3\xb0\x80\x80", "'pua\\U000f0000'"},                // private use, plane 15
      {"c1\xc2\x85", "'c1\\x85'"},                                // C1 control
  };
  for (const auto& c : cases)
    EXPECT_EQ(quoted_text_literal(c.text), c.literal) << c.text;
}

TEST(UnicodeLower, MapsBeyondAscii) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"Order_ID", "order_id"},
      {"\xc3\x84RGER", "\xc3\xa4rger"},                         // ÄRGER
      {"\xd0\x98\xd0\x9c\xd0\xaf", "\xd0\xb8\xd0\xbc\xd1\x8f"}, // ИМЯ
      {"\xc4\xb0"
       "D",
       "i\xcc\x87"
       "d"}, // İ lowers to i and a combining dot
      // ΟΔΟΣ: a sigma closing the word takes its final form
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},
      {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"}, // ΣΑ: a leading sigma is σ
      {"already lower 123", "already lower 123"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
}
