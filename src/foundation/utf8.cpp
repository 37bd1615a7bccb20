/*
 * UTF-8 helpers. invalid_utf8_offset finds the first byte that starts no valid sequence.
 * decode_utf8 reads one code point and falls back to a one-byte replacement on any error, so
 * callers can keep stepping. append_utf8 writes a code point as one to four bytes.
 */
#include "foundation/utf8.hpp"

namespace vellumark::foundation {

std::size_t invalid_utf8_offset(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  const auto* p = begin;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = utf8_sequence_length(p, end);
    if (n == 0)
      return static_cast<std::size_t>(p - begin);
    p += n;
  }
  return std::string_view::npos;
}

DecodedCodePoint decode_utf8(std::string_view text, std::size_t pos) {
  // pos must lie inside text. A bad lead byte, a sequence cut off by the end, or a missing
  // continuation byte gives REPLACEMENT_CHARACTER with length 1, so the next call starts again at
  // the following byte.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80)
    return {lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return {REPLACEMENT_CHARACTER, 1};
  }
  if (pos + length > text.size())
    return {REPLACEMENT_CHARACTER, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80)
      return {REPLACEMENT_CHARACTER, 1};
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Overlong forms would otherwise smuggle in a line feed, a quote or a space.
  constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  // For example, C0 8A would decode to 0x0A, which is below the 0x80 a two-byte form needs, so it
  // is refused.
  if (cp < SMALLEST[length] || cp > 0x10FFFF)
    return {REPLACEMENT_CHARACTER, 1};
  return {cp, length};
}

void append_utf8(std::string& out, char32_t cp) {
  // For example, U+00E9 is below 0x800 and becomes C3 A9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

} // namespace vellumark::foundation
