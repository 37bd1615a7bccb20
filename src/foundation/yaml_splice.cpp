/*
 * Applies byte-range edits to a text, and finds the line boundaries and the line-break form around
 * a position, so that added lines match LF or CRLF endings.
 */
#include "foundation/yaml_splice.hpp"

#include <algorithm>

namespace vellumark::foundation {

std::string apply_splices(std::string_view text, std::vector<Splice> splices) {
  // From the end backwards, so that every position still names the original bytes.
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.from > b.from; });
  std::string out(text);
  for (const auto& splice : splices) {
    out.replace(splice.from, splice.to - splice.from, splice.text);
  }
  return out;
}

std::size_t line_start(std::string_view text, std::size_t pos) {
  // At pos 0 the line starts at 0. Otherwise the search begins at pos−1, so a newline at pos
  // itself belongs to the line it ends.
  std::size_t nl = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

std::size_t column_of(std::string_view text, std::size_t pos) {
  return pos - line_start(text, pos);
}

std::size_t line_end(std::string_view text, std::size_t pos) {
  std::size_t nl = text.find('\n', pos);
  if (nl == std::string_view::npos)
    return text.size();
  // For CRLF the end is the CR, e.g. "ab\r\n" at pos 0 gives 2.
  return nl > pos && text[nl - 1] == '\r' ? nl - 1 : nl;
}

std::string_view newline_at(std::string_view text, std::size_t pos) {
  std::size_t nl = text.find('\n', pos);
  // Decided by the first newline at or after pos; with none, it is "\n".
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

} // namespace vellumark::foundation
