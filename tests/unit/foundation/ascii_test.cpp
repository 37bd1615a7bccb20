// ASCII letter case: only A-Z and a-z change; every other byte, the neighbours of the letter
// ranges and UTF-8 bytes included, stays as it is.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/ascii.hpp"

namespace vellumark::foundation {
namespace {

TEST(Ascii, FoldsLettersAndKeepsEveryOtherByte) {
  struct Case {
    std::string_view text;
    std::string_view lower;
    std::string_view upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Select_1", "select_1", "SELECT_1"},
      {"AZaz", "azaz", "AZAZ"},
      // The bytes either side of both letter ranges.
      {"@[`{", "@[`{", "@[`{"},
      {"\xc3\x84rger \xc3\xa9t\xc3\xa9", "\xc3\x84rger \xc3\xa9t\xc3\xa9",
       "\xc3\x84RGER \xc3\xa9T\xc3\xa9"},
      {std::string_view("a\0B", 3), std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(to_ascii_lower(c.text), c.lower);
    EXPECT_EQ(to_ascii_upper(c.text), c.upper);
  }
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool upper = byte >= 'A' && byte <= 'Z';
    const bool lower = byte >= 'a' && byte <= 'z';
    EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(byte + 32) : c) << byte;
    EXPECT_EQ(ascii_upper(c), lower ? static_cast<char>(byte - 32) : c) << byte;
  }
}

TEST(Ascii, ComparesIgnoringTheCaseOfLettersOnly) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool case_blind; // equals_ascii_case_blind(a, b)
    bool reads_as_b; // equals_ascii_upper(a, b): b is taken as upper case already
  };
  const Case cases[] = {
      {"select", "SELECT", true, true},
      {"SeLeCt", "SELECT", true, true},
      {"select", "select", true, false},
      {"selects", "SELECT", false, false},
      {"", "", true, true},
      // '@' and '`' sit one below 'A' and 'a': no case of each other.
      {"@", "`", false, false},
      {"[", "{", false, false},
      {"\xc3\xa9", "\xc3\x89", false, false},
      {"a_1", "A_1", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(equals_ascii_case_blind(c.a, c.b), c.case_blind);
    EXPECT_EQ(equals_ascii_case_blind(c.b, c.a), c.case_blind);
    EXPECT_EQ(equals_ascii_upper(c.a, c.b), c.reads_as_b);
  }
}

} // namespace
} // namespace vellumark::foundation
