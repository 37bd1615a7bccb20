// ASCII letter case: SQL words, header names, YAML and URL keywords are compared and folded in
// ASCII alone. Never the C library's locale: a byte outside A-Z/a-z stays as it is, whatever
// locale the process runs in.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vellumark::foundation {

// Inline and branch-light: the SQL parser and generator ask this of nearly every word.
constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

constexpr char ascii_upper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

inline std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ascii_lower(c);
  return out;
}

inline std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ascii_upper(c);
  return out;
}

constexpr bool equals_ascii_case_blind(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i]))
      return false;
  }
  return true;
}

// Whether `text` reads as `upper` (which is in upper case already) in any case: one side
// folded, for the keyword compares of the parser.
constexpr bool equals_ascii_upper(std::string_view text, std::string_view upper) noexcept {
  if (text.size() != upper.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_upper(text[i]) != upper[i])
      return false;
  }
  return true;
}

} // namespace vellumark::foundation
