// Base64 as write-yaml's records use it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/base64.hpp"

namespace vellumark::foundation {
namespace {

TEST(Base64, DecodesStandardAlphabetAndRejectsOtherCharacters) {
  EXPECT_EQ(base64_decode("aGVsbG8="), "hello");
  // Line breaks inside and after the text are skipped, so wrapped text decodes.
  EXPECT_EQ(base64_decode("aGVs\nbG8=\n"), "hello");
  EXPECT_EQ(base64_decode(base64_encode("\xe2\x82\xac/+?")), "\xe2\x82\xac/+?");
  // '-' is not in the standard alphabet, so this text is refused.
  EXPECT_THROW(base64_decode("aGVsbG8-"), std::invalid_argument);
  // Nothing may follow the padding, and a lone character, too short to make a byte, is refused as
  // well.
  EXPECT_THROW(base64_decode("aGVsbG8=x"), std::invalid_argument);
  EXPECT_THROW(base64_decode("a"), std::invalid_argument);
}

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe", "//4="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes);
  }
}

} // namespace
} // namespace vellumark::foundation
