// Byte-splice edits of a YAML text: each edit replaces one range of bytes, so that every byte
// no edit names stays as it was (comments, credentials, Jinja, line endings).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::foundation {

// Replaces the bytes [from, to) with `text`; from == to inserts.
struct Splice {
  std::size_t from;
  std::size_t to;
  std::string text;
};

// All splices applied; positions refer to the text as given, and splices must not overlap.
// Insertions at one position keep the order they were given in.
std::string apply_splices(std::string_view text, std::vector<Splice> splices);

// Column (bytes from the line start) and line start of a position.
std::size_t column_of(std::string_view text, std::size_t pos);
std::size_t line_start(std::string_view text, std::size_t pos);

// End of the line holding `pos`: its line break (the CR of a CRLF), or the end of the text.
std::size_t line_end(std::string_view text, std::size_t pos);

// The line break of the line holding `pos`, so that lines added to a CRLF file end in CRLF.
std::string_view newline_at(std::string_view text, std::size_t pos);

} // namespace vellumark::foundation
