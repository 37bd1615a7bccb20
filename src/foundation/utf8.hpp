// UTF-8 in one place: the strict check that readers and writers of files apply, the lenient
// decoding that text rules (line boundaries, escapes) walk with, and the encoder.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vellumark::foundation {

// What a malformed byte decodes as.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Length of the well-formed sequence at `p` (a byte of 0x80 or above) before `end`, or 0 when
// it is not UTF-8: overlong forms, surrogates and code points above U+10FFFF are not. Inline:
// the JSON reader calls it for every non-ASCII byte of an artifact.
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  std::size_t n;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    lo = c == 0xE0 ? 0xA0 : 0x80;
    hi = c == 0xED ? 0x9F : 0xBF;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    lo = c == 0xF0 ? 0x90 : 0x80;
    hi = c == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < n || p[1] < lo || p[1] > hi)
    return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF)
      return 0;
  }
  return n;
}

// Offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t invalid_utf8_offset(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) {
  return invalid_utf8_offset(bytes) == std::string_view::npos;
}

struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;
};

// The code point at `pos`. Lone surrogates in their three-byte form decode, since texts read
// from JSON keep them as a Python str would; any other malformed byte decodes as
// REPLACEMENT_CHARACTER of length 1, so a walk over the text always moves on.
DecodedCodePoint decode_utf8(std::string_view text, std::size_t pos);

inline bool is_surrogate(char32_t code_point) {
  return code_point >= 0xD800 && code_point <= 0xDFFF;
}

// Appends the UTF-8 form of `code_point`; a lone surrogate gets its three-byte form.
void append_utf8(std::string& out, char32_t code_point);

} // namespace vellumark::foundation
