// Text forms that the output shares with Python's str: the Unicode lower-case mapping of
// lower() and the quoted literal of repr(), so names read the same wherever they are shown.
#pragma once
#include <string>
#include <string_view>

namespace vellumark::foundation {

// Unicode lower case of UTF-8 text, with the mappings that change length (U+0130) and the
// final form of capital sigma at the end of a word.
std::string unicode_lower(std::string_view text);

// The quoted literal of a text: single quotes, or double quotes when it holds a single quote
// and no double quote; backslash escapes for the quote, backslash, tab, line feed, carriage
// return and every character that is not printable (\xhh, \uhhhh, \Uhhhhhhhh).
std::string quoted_text_literal(std::string_view text);

} // namespace vellumark::foundation
