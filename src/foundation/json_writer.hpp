// The one JSON writer. Its default options give Python's json.dumps output byte for byte, for
// what the program prints; COMPACT_JSON gives compact UTF-8 for artifact files and messages.
#pragma once
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

struct DumpsOptions {
  // Python's indent=N: items on their own lines, N spaces per level, "," and ": " separators.
  std::optional<int> indent;
  // "," and ":" with no spaces, in place of ", " and ": ".
  bool compact_separators = false;
  // Characters outside ASCII (and DEL) as \uXXXX escapes (surrogate pairs above U+FFFF);
  // otherwise their bytes are copied as they are, malformed ones included.
  bool ensure_ascii = true;
  // NaN and +-Infinity as null instead of Python's NaN / Infinity / -Infinity (not valid JSON).
  bool nonfinite_as_null = false;
  // Without ensure_ascii: a lone surrogate (kept by the reader from a surrogate escape) as that
  // escape again, since its raw bytes would make the output invalid UTF-8.
  bool escape_lone_surrogates = false;
};

// No spaces or line breaks, keys in order, non-ASCII as raw UTF-8, NaN and Infinity as null.
inline constexpr DumpsOptions COMPACT_JSON{.indent = std::nullopt,
                                           .compact_separators = true,
                                           .ensure_ascii = false,
                                           .nonfinite_as_null = true,
                                           .escape_lone_surrogates = true};

std::string dumps(const Json& value, const DumpsOptions& options = {});
// The same appended to `out`, for text written in pieces; the second for a single text.
void dumps_append(std::string& out, const Json& value, const DumpsOptions& options = {});
void dumps_append_string(std::string& out, std::string_view text, const DumpsOptions& options = {});

// Text produced in pieces and handed on in large chunks, so that a long answer never has to
// be held whole: writers append to text() and call maybe_flush() now and then.
class TextSink {
public:
  explicit TextSink(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
  std::string& text() { return text_; }
  void maybe_flush() {
    if (text_.size() >= CHUNK)
      flush();
  }
  void flush() {
    if (!text_.empty())
      write_(text_);
    text_.clear();
  }

private:
  static constexpr std::size_t CHUNK = 1 << 20;
  std::function<void(std::string_view)> write_;
  std::string text_;
};

// A value that cannot be written as a JSON file: a text holding bytes that are not UTF-8.
class JsonEncodeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline std::string to_compact_json(const Json& value) {
  return dumps(value, COMPACT_JSON);
}

// Python's repr() of a float: shortest round-trip digits, "5.0", "1e-05", "1e+16", "-0.0".
std::string python_float_repr(double value);

} // namespace vellumark::foundation
