/*
 * Produces Python-style lower case and repr-style quoted literals of UTF-8 text. Both public
 * functions decode the input one code point at a time with decode_utf8 and rebuild the output with
 * append_utf8. Character classes and the non-ASCII lower-case mapping come from one C.UTF-8
 * locale, created on first use and shared by is_letter, simple_lower and is_printable. When that
 * locale cannot be created, only ASCII letters count as letters, non-ASCII code points keep their
 * case, and every non-ASCII character is escaped.
 */
#include "foundation/python_text.hpp"

#include <array>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <utility>
#include <vector>
#include <wctype.h>

#include "foundation/ascii.hpp"
#include "foundation/utf8.hpp"

namespace vellumark::foundation {

namespace {

// The C library's Unicode tables; without a UTF-8 locale only ASCII is mapped.
locale_t unicode_locale() {
  // A function-local static, so newlocale runs once, thread-safely, and the locale is never freed;
  // a null result is kept, and every caller checks for it.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

bool is_letter(char32_t c) {
  const locale_t loc = unicode_locale();
  if (loc == static_cast<locale_t>(nullptr))
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return iswalpha_l(static_cast<wint_t>(c), loc) != 0;
}

char32_t simple_lower(char32_t c) {
  // ASCII goes through ascii_lower, so it is mapped even without the locale, and towlower_l is
  // never asked about it.
  if (c < 0x80)
    return static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
  const locale_t loc = unicode_locale();
  if (loc == static_cast<locale_t>(nullptr))
    return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

// Separators and format characters print as blanks or not at all, so Python escapes them
// although the C library counts some of them as printable.
constexpr std::array<std::pair<char32_t, char32_t>, 27> NOT_PRINTABLE = {{
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},    {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},    {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},    {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},    {0xD800, 0xDFFF},
    {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
}};

bool is_printable(char32_t c) {
  if (c < 0x80)
    return c >= 0x20 && c < 0x7F;
  // U+0080..U+009F are never printable; the NOT_PRINTABLE ranges are ruled out next, and only the
  // remaining code points reach iswprint_l.
  if (c < 0xA0)
    return false;
  for (const auto& [lo, hi] : NOT_PRINTABLE) {
    if (c >= lo && c <= hi)
      return false;
  }
  const locale_t loc = unicode_locale();
  return loc != static_cast<locale_t>(nullptr) && iswprint_l(static_cast<wint_t>(c), loc) != 0;
}

void append_escape(std::string& out, char32_t c) {
  char buf[12];
  if (c <= 0xFF)
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
  else if (c <= 0xFFFF)
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
  else
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
  out += buf;
}

} // namespace

std::string unicode_lower(std::string_view text) {
  // Decoded into a vector first because the sigma rule below needs the code points on both sides
  // of the current one.
  std::vector<char32_t> cps;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto [c, length] = decode_utf8(text, pos);
    cps.push_back(c);
    pos += length;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == 0x0130) { // capital I with dot: "i" and a combining dot
      append_utf8(out, U'i');
      append_utf8(out, 0x0307);
    } else if (c == 0x03A3) { // capital sigma closing a word takes its final form
      // If a capital sigma ends a word, after_letter is true and before_letter is false, so 0x03C2
      // is written. A sigma between two letters, or one standing alone, gets 0x03C3.
      const bool after_letter = i > 0 && is_letter(cps[i - 1]);
      const bool before_letter = i + 1 < cps.size() && is_letter(cps[i + 1]);
      append_utf8(out, after_letter && !before_letter ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

std::string quoted_text_literal(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are used only when they avoid an escape: it's becomes "it's". When both kinds of
  // quote are present, single quotes are used and each ' is escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t pos = 0; pos < text.size();) {
    const auto [c, length] = decode_utf8(text, pos);
    // Only the chosen quote is escaped. It and the backslash are ASCII, so the cast to char is
    // exact.
    if (c == static_cast<char32_t>(quote) || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (is_printable(c)) {
      append_utf8(out, c);
    } else {
      append_escape(out, c);
    }
    pos += length;
  }
  out += quote;
  return out;
}

} // namespace vellumark::foundation
