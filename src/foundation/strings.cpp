/*
 * Text helpers. split_lines and the white-space functions step through the text one code point at
 * a time with decode_utf8, while the byte offsets they keep still slice the input directly.
 * get_text_after, split_text and single_quoted work on bytes only.
 */
#include "foundation/strings.hpp"

#include "foundation/utf8.hpp"

namespace vellumark::foundation {

namespace {

bool is_line_boundary(char32_t cp) {
  switch (cp) {
  case U'\n':
  case U'\r':
  case 0x0B:
  case 0x0C:
  case 0x1C:
  case 0x1D:
  case 0x1E:
  case 0x85:
  case 0x2028:
  case 0x2029:
    return true;
  default:
    return false;
  }
}

} // namespace

std::string get_text_after(std::string_view string, std::string_view text) {
  const auto pos = string.find(text);
  if (pos == std::string_view::npos)
    return "";
  return std::string(string.substr(pos + text.size()));
}

std::optional<std::string> indent_sql(const std::optional<std::string>& sql) {
  if (!sql || sql->empty())
    return std::nullopt;
  std::string out;
  bool first = true;
  // split_lines starts no line after a final boundary, so "a\nb\n" gives "    a\n    b".
  for (const auto& line : split_lines(*sql)) {
    if (!first)
      out += '\n';
    first = false;
    out += "    ";
    out += line;
  }
  return out;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Invalid UTF-8 decodes as one replacement code point of length 1, which is no boundary, so
    // bad bytes stay in their line unchanged.
    const DecodedCodePoint d = decode_utf8(text, pos);
    if (!is_line_boundary(d.code_point)) {
      pos += d.length;
      continue;
    }
    lines.emplace_back(text.substr(start, pos - start));
    pos += d.length;
    // CR followed by LF is one boundary: "a\r\nb" gives two lines, with no empty one between.
    if (d.code_point == U'\r' && pos < text.size() && text[pos] == '\n')
      ++pos;
    start = pos;
  }
  if (start < text.size())
    lines.emplace_back(text.substr(start));
  return lines;
}

bool is_python_space(char32_t cp) {
  if (cp >= 0x09 && cp <= 0x0D)
    return true;
  if (cp >= 0x1C && cp <= 0x20)
    return true;
  if (cp >= 0x2000 && cp <= 0x200A)
    return true;
  switch (cp) {
  case 0x85:
  case 0xA0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return false;
  }
}

std::string strip_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedCodePoint d = decode_utf8(text, begin);
    if (!is_python_space(d.code_point))
      break;
    begin += d.length;
  }
  // Scanning forward keeps the decoding simple; the end is where the last non-space code point
  // stops.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const DecodedCodePoint d = decode_utf8(text, pos);
    pos += d.length;
    if (!is_python_space(d.code_point))
      end = pos;
  }
  return std::string(text.substr(begin, end - begin));
}

bool has_non_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = decode_utf8(text, pos);
    if (!is_python_space(d.code_point))
      return true;
    pos += d.length;
  }
  return false;
}

std::vector<std::string> split_text(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    // For the last part, at is npos and substr clamps the length to the rest of the text, so "a,b"
    // gives "a" and "b", and "" gives one empty part.
    parts.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos)
      return parts;
    start = at + 1;
  }
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    // Only single quotes are doubled: it's becomes 'it''s'.
    if (c == '\'')
      out += '\'';
  }
  return out + "'";
}

} // namespace vellumark::foundation
