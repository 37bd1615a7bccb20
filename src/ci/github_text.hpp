// GitHub's length limits on what the bot writes, counted in characters (code points).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vellumark::ci {

// Longest body GitHub accepts for an issue comment.
inline constexpr std::size_t MAX_COMMENT_CHARACTERS = 65536;
// Longest summary or text GitHub accepts in a check run's output.
inline constexpr std::size_t MAX_CHECK_OUTPUT_CHARACTERS = 65535;
// Ends a text cut to fit one of the limits above.
inline constexpr std::string_view TRUNCATION_NOTE = "\n\n… (truncated)";

std::size_t count_characters(std::string_view text);
// `text` itself when it has at most `limit` characters; else its longest head that, followed by
// TRUNCATION_NOTE, has at most `limit` characters, followed by the note.
std::string fit_characters(std::string_view text, std::size_t limit);

// `text` as a Markdown code block whose fence is longer than any backtick run inside it, so no
// text can close the block early (dbt output, an error message).
std::string code_block(std::string_view text, std::string_view info = "");

} // namespace vellumark::ci
