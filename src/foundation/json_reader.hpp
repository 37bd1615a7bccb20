// Reading JSON text into a Json value. Accepts what Python's json module reads, NaN and
// Infinity included; rejects invalid UTF-8 and nesting deeper than MAX_JSON_DEPTH.
#pragma once
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

inline constexpr std::size_t MAX_JSON_DEPTH = 2000;

class JsonParseError : public std::runtime_error {
public:
  // `what()` reads like Python's: "Expecting value: line 1 column 1 (char 0)".
  JsonParseError(const std::string& reason, std::size_t offset, std::size_t line,
                 std::size_t column);
  // The same error in a named file: "<file> is not valid JSON: Expecting value: ...".
  JsonParseError(const JsonParseError& error, const std::string& file);
  const std::string& reason() const noexcept { return reason_; }
  std::size_t offset() const noexcept { return offset_; } // bytes from the start
  std::size_t line() const noexcept { return line_; }     // 1-based
  std::size_t column() const noexcept { return column_; } // 1-based, in bytes

private:
  std::string reason_;
  std::size_t offset_;
  std::size_t line_;
  std::size_t column_;
};

Json parse_json(std::string_view text);

// Told, at least every `step` bytes, how far the reader has got; the text before that point is
// not read again (except to find the line of a parse error), so a caller may release it.
using JsonReadProgress = std::function<void(std::size_t consumed)>;
Json parse_json(std::string_view text, const JsonReadProgress& progress,
                std::size_t step = std::size_t{4} << 20);

} // namespace vellumark::foundation
