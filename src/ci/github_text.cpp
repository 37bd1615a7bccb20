/*
 * Counts and cuts UTF-8 text by code points, and wraps text in Markdown fences that nothing inside
 * can close.
 */
#include "ci/github_text.hpp"

#include <algorithm>

namespace vellumark::ci {

namespace {

// Continuation bytes have the form 10xxxxxx; every other byte begins a code point, so counting the
// others counts characters.
bool starts_character(unsigned char byte) {
  return (byte & 0xC0) != 0x80;
}

} // namespace

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text) {
    count += starts_character(byte) ? 1 : 0;
  }
  return count;
}

std::string fit_characters(std::string_view text, std::size_t limit) {
  if (count_characters(text) <= limit) {
    return std::string(text);
  }
  std::size_t note = count_characters(TRUNCATION_NOTE);
  // When limit is no larger than the note, keep is 0 and only the note remains.
  std::size_t keep = limit > note ? limit - note : 0;
  std::size_t end = 0;
  // Stops at the first byte of the character with index keep, counting from zero, so the cut never
  // splits a multi-byte character.
  for (std::size_t characters = 0; end < text.size(); ++end) {
    if (starts_character(static_cast<unsigned char>(text[end])) && characters++ == keep) {
      break;
    }
  }
  return std::string(text.substr(0, end)) + std::string(TRUNCATION_NOTE);
}

std::string code_block(std::string_view text, std::string_view info) {
  std::size_t longest = 0;
  // Tracks the longest run of consecutive backticks; the fence is one longer and at least three,
  // so text holding "````" gets a five-backtick fence.
  for (std::size_t run = 0, i = 0; i < text.size(); ++i) {
    run = text[i] == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  return fence + std::string(info) + "\n" + std::string(text) + "\n" + fence;
}

} // namespace vellumark::ci
