// Text helpers. Texts are UTF-8; where a helper follows a Python text rule (line boundaries,
// white space) it follows it on code points, so output matches what users of the JSON see.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::foundation {

// The part of `string` after the first occurrence of `text`, untrimmed; "" when it does not
// occur. An empty `text` gives the whole of `string`.
std::string get_text_after(std::string_view string, std::string_view text);

// Every line behind four spaces, joined by line feeds, no final line feed. Absent or empty
// input gives absent.
std::optional<std::string> indent_sql(const std::optional<std::string>& sql);

// Lines split at the boundaries of Python's str.splitlines (LF, CR, CRLF, VT, FF, FS, GS, RS,
// NEL, LS, PS); boundaries dropped, a final boundary starts no further line.
std::vector<std::string> split_lines(std::string_view text);

// Python's str.isspace for one code point.
bool is_python_space(char32_t code_point);

// Python's str.strip() with no argument: leading and trailing Unicode white space removed.
std::string strip_whitespace(std::string_view text);

// The parts of `text` between the separators, empty ones included ("a..b" gives three).
std::vector<std::string> split_text(std::string_view text, char separator);

// `text` between single quotes, each quote inside doubled (SQL and YAML single-quoted form).
std::string single_quoted(std::string_view text);

// True when the text holds at least one code point that is not white space.
bool has_non_space(std::string_view text);

} // namespace vellumark::foundation
