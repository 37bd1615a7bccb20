/*
 * Checks the text helpers used for GitHub output. fit_characters counts characters rather than
 * bytes, and when it must cut it ends with TRUNCATION_NOTE inside the limit. code_block wraps text
 * in a fence one backtick longer than any run inside it, with three as the least.
 */
#include <gtest/gtest.h>

#include "ci/github_text.hpp"

namespace vellumark::ci {
namespace {

TEST(GithubText, FitsTextsToALimitInCharacters) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const std::string note(TRUNCATION_NOTE);
  // The note is measured in characters, so the expected prefixes below stay right even if the note
  // holds multi-byte characters.
  const std::size_t note_length = count_characters(note);
  // With 31 'a' and a limit of 30, the output keeps 30 - note_length letters and then the note,
  // exactly 30 characters in all. Text already at the limit, like 30 'a' or three two-byte letters
  // with a limit of 3, is returned unchanged.
  const Case cases[] = {
      {"", 20, ""},
      {"ééé", 3, "ééé"},
      {std::string(30, 'a'), 30, std::string(30, 'a')},
      {std::string(31, 'a'), 30, std::string(30 - note_length, 'a') + note},
      // Multi-byte characters are never split.
      {"💿💿💿💿💿💿💿💿💿💿💿💿💿💿💿💿💿💿💿💿", note_length + 2, "💿💿" + note},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string fitted = fit_characters(c.text, c.limit);
    EXPECT_EQ(fitted, c.expected);
    // Every fitted result must also respect the limit in characters, not only match the expected
    // text.
    EXPECT_LE(count_characters(fitted), c.limit);
  }
}

TEST(GithubText, CodeBlockFenceOutgrowsEveryBacktickRunInside) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A text holding three backticks gets a four-backtick fence, and five backticks get six. Empty
  // text still gets an empty line between the fences.
  const Case cases[] = {
      {"Runtime Error", "```\nRuntime Error\n```"},
      {"", "```\n\n```"},
      {"a ``` b", "````\na ``` b\n````"},
      {"`````", "``````\n`````\n``````"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(code_block(c.text), c.expected);
  }
}

} // namespace
} // namespace vellumark::ci
