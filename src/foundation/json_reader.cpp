/*
 * Parses JSON text into a Json tree following the grammar and error wording of Python's json
 * module, including NaN, Infinity and -Infinity. Reader moves a byte pointer from begin_ to end_
 * by recursive descent. parse_value dispatches on the first byte, and containers recurse with a
 * depth counter. Every failure throws JsonParseError with a line and column counted from begin_.
 * Container children collect on reusable stacks, escaped strings decode into a scratch buffer, and
 * an optional callback is told the offset reached after a member or item once at least step bytes
 * have passed.
 */
#include "foundation/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/utf8.hpp"

namespace vellumark::foundation {

JsonParseError::JsonParseError(const std::string& reason, std::size_t offset, std::size_t line,
                               std::size_t column)
    : std::runtime_error(reason + ": line " + std::to_string(line) + " column " +
                         std::to_string(column) + " (char " + std::to_string(offset) + ")"),
      reason_(reason), offset_(offset), line_(line), column_(column) {}

// Prefixes the file name to the message and keeps the reason and position fields unchanged.
JsonParseError::JsonParseError(const JsonParseError& error, const std::string& file)
    : std::runtime_error(file + " is not valid JSON: " + error.what()), reason_(error.reason_),
      offset_(error.offset_), line_(error.line_), column_(error.column_) {}

namespace {

class Reader {
public:
  // Without a callback, next_report_ starts past end_, so report_progress's test never succeeds;
  // with one, the first report comes once step bytes are behind.
  Reader(std::string_view text, const JsonReadProgress* progress, std::size_t step)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())), p_(begin_),
        end_(begin_ + text.size()), progress_(progress), step_(step),
        next_report_(progress != nullptr ? begin_ + step : end_ + 1) {}

  Json parse_document() {
    skip_space();
    Json value = parse_value(0);
    skip_space();
    // Text after a complete value is an error; e.g. "1 2" fails at the 2.
    if (p_ != end_) {
      fail("Extra data");
    }
    return value;
  }

private:
  [[noreturn]] void fail(const char* reason) const { fail_at(reason, p_); }

  // Lines are counted by scanning from the start only on failure, so parsing keeps no line state.
  // The column is the byte distance from the last newline, plus one.
  [[noreturn]] void fail_at(const char* reason, const unsigned char* at) const {
    std::size_t line = 1;
    const unsigned char* line_start = begin_;
    for (const unsigned char* q = begin_; q < at; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    throw JsonParseError(reason, static_cast<std::size_t>(at - begin_), line,
                         static_cast<std::size_t>(at - line_start) + 1);
  }

  void report_progress() {
    // Reports the offset reached and schedules the next report step bytes further on. This runs
    // only after a member or item is stored, so reports come no more than once per step.
    if (p_ >= next_report_) {
      (*progress_)(static_cast<std::size_t>(p_ - begin_));
      next_report_ = p_ + step_;
    }
  }

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
      ++p_;
    }
  }

  // The literal must fit in the remaining bytes before comparing. No delimiter is required after
  // it, so "truex" matches true and then fails as extra data or as a missing delimiter.
  bool match(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
      p_ += n;
      return true;
    }
    return false;
  }

  Json parse_value(std::size_t depth) {
    if (p_ == end_) {
      fail("Expecting value");
    }
    switch (*p_) {
    case '"': {
      std::string_view text = parse_string();
      return Json(text);
    }
    case '{':
      return parse_object(depth + 1);
    case '[':
      return parse_array(depth + 1);
    case 't':
      if (match("true", 4)) {
        return Json(true);
      }
      break;
    case 'f':
      if (match("false", 5)) {
        return Json(false);
      }
      break;
    case 'n':
      if (match("null", 4)) {
        return Json();
      }
      break;
    case 'N':
      if (match("NaN", 3)) {
        return Json(std::nan(""));
      }
      break;
    case 'I':
      if (match("Infinity", 8)) {
        return Json(HUGE_VAL);
      }
      break;
    // A leading minus starts either -Infinity or a number; parse_number reports a bare minus at
    // its own start.
    case '-':
      if (match("-Infinity", 9)) {
        return Json(-HUGE_VAL);
      }
      return parse_number();
    default:
      if (*p_ >= '0' && *p_ <= '9') {
        return parse_number();
      }
      break;
    }
    // Reached by unknown bytes and by partial words such as "tru".
    fail("Expecting value");
  }

  // Members and items collect on shared stacks and move into exactly sized containers when
  // their container closes: no regrowth, no slack capacity in a large document.
  Json parse_object(std::size_t depth) {
    // The check comes before the bracket is consumed, so the error points at the first bracket
    // past MAX_JSON_DEPTH.
    if (depth > MAX_JSON_DEPTH) {
      fail("Nesting too deep");
    }
    ++p_;
    // mark is where this object's members begin on the shared stack. Nested containers push above
    // it and truncate back to their own mark before returning, so when this object closes,
    // everything from mark up belongs to it.
    const std::size_t mark = members_.size();
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return Json(JsonObject());
    }
    while (true) {
      if (p_ == end_ || *p_ != '"') {
        fail("Expecting property name enclosed in double quotes");
      }
      // The key is copied because parse_string may return a view into scratch_, which the value's
      // strings overwrite.
      std::string key(parse_string());
      skip_space();
      if (p_ == end_ || *p_ != ':') {
        fail("Expecting ':' delimiter");
      }
      ++p_;
      skip_space();
      Json value = parse_value(depth);
      members_.emplace_back(std::move(key), std::move(value));
      report_progress();
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        break;
      }
      // A missing comma or brace fails here, and so does the end of text.
      fail("Expecting ',' delimiter");
    }
    JsonObject object;
    // Members are appended in text order through append_unchecked, which skips set's key lookup,
    // and finish_appending then follows.
    object.reserve(members_.size() - mark);
    for (std::size_t i = mark; i < members_.size(); ++i) {
      object.append_unchecked(std::move(members_[i].first), std::move(members_[i].second));
    }
    // Truncating back to mark drops the moved-from entries and leaves the enclosing containers'
    // pending members in place.
    members_.resize(mark);
    object.finish_appending();
    return Json(std::move(object));
  }

  Json parse_array(std::size_t depth) {
    if (depth > MAX_JSON_DEPTH) {
      fail("Nesting too deep");
    }
    ++p_;
    const std::size_t mark = items_.size();
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return Json(JsonArray());
    }
    while (true) {
      Json value = parse_value(depth);
      items_.push_back(std::move(value));
      report_progress();
      skip_space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        break;
      }
      fail("Expecting ',' delimiter");
    }
    // Moving the range in builds an array whose size is exactly this container's item count.
    JsonArray array(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(mark)),
                    std::make_move_iterator(items_.end()));
    items_.resize(mark);
    return Json(std::move(array));
  }

  // Advances p_ to the first byte that is a quote, a backslash, a control or a non-ASCII byte.
  void scan_plain() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Works sixteen bytes at a time while a full chunk remains; the byte loop below handles the
    // tail.
    while (end_ - p_ >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      // Signed compare: bytes >= 0x80 are negative, so one test catches controls and non-ASCII.
      __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                       _mm_cmplt_epi8(chunk, space));
      int mask = _mm_movemask_epi8(special);
      if (mask != 0) {
        // The lowest set bit of the mask marks the first special byte; e.g. mask 0b100 advances p_
        // by 2.
        p_ += __builtin_ctz(static_cast<unsigned>(mask));
        return;
      }
      p_ += 16;
    }
#endif
    // The same test one byte at a time; *p_ is unsigned, so non-ASCII bytes stop the loop through
    // the < 0x80 test.
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && *p_ >= 0x20 && *p_ < 0x80) {
      ++p_;
    }
  }

  // Returns the decoded string; a view into the input when it holds no escapes.
  std::string_view parse_string() {
    const unsigned char* start = p_;
    ++p_;
    const unsigned char* content = p_;
    bool escaped = false;
    scratch_.clear();
    while (true) {
      scan_plain();
      if (p_ == end_) {
        // The error points at the opening quote, not at the end of text.
        fail_at("Unterminated string starting at", start);
      }
      unsigned char c = *p_;
      if (c == '"') {
        break;
      }
      // A non-ASCII byte must start a valid UTF-8 sequence; the whole sequence is skipped and
      // stays in the string unchanged.
      if (c >= 0x80) {
        std::size_t n = utf8_sequence_length(p_, end_);
        if (n == 0) {
          fail("Invalid UTF-8 byte");
        }
        p_ += n;
        continue;
      }
      if (c < 0x20) {
        fail("Invalid control character at");
      }
      // Backslash: from here on the string is built in scratch_.
      if (!escaped) {
        escaped = true;
      }
      // Copies the plain run before the backslash, decodes the escape into scratch_, then restarts
      // the plain run after it.
      scratch_.append(reinterpret_cast<const char*>(content),
                      static_cast<std::size_t>(p_ - content));
      parse_escape();
      content = p_;
    }
    std::string_view result;
    if (escaped) {
      scratch_.append(reinterpret_cast<const char*>(content),
                      static_cast<std::size_t>(p_ - content));
      // This view into scratch_ stays valid only until the next parse_string call clears the
      // buffer.
      result = scratch_;
    } else {
      // With no escapes the view points into the input text and lives as long as that text.
      result = {reinterpret_cast<const char*>(content), static_cast<std::size_t>(p_ - content)};
    }
    ++p_;
    return result;
  }

  std::uint32_t parse_hex4() {
    // Four bytes must remain; any byte outside 0-9, a-f and A-F fails the escape.
    if (end_ - p_ < 4) {
      fail("Invalid \\uXXXX escape");
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = p_[i];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        fail("Invalid \\uXXXX escape");
      }
      value = value * 16 + digit;
    }
    p_ += 4;
    return value;
  }

  void parse_escape() {
    // Errors in the escape are reported at its backslash.
    const unsigned char* at = p_;
    ++p_;
    if (p_ == end_) {
      fail_at("Unterminated string starting at", at);
    }
    unsigned char c = *p_++;
    switch (c) {
    case '"':
    case '\\':
    case '/':
      scratch_.push_back(static_cast<char>(c));
      return;
    case 'b':
      scratch_.push_back('\b');
      return;
    case 'f':
      scratch_.push_back('\f');
      return;
    case 'n':
      scratch_.push_back('\n');
      return;
    case 'r':
      scratch_.push_back('\r');
      return;
    case 't':
      scratch_.push_back('\t');
      return;
    case 'u': {
      std::uint32_t cp = parse_hex4();
      if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        const unsigned char* save = p_;
        p_ += 2;
        std::uint32_t low = parse_hex4();
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else {
          // Otherwise the second escape is rewound so it is parsed on its own, and the high
          // surrogate is stored unpaired.
          p_ = save;
        }
      }
      append_utf8(scratch_, cp);
      return;
    }
    default:
      fail_at("Invalid \\escape", at);
    }
  }

  Json parse_number() {
    const unsigned char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_ || *p_ < '0' || *p_ > '9') {
      fail_at("Expecting value", start);
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    // A leading zero ends the integer part, so "012" reads 0 and then fails on the 1.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        std::uint64_t digit = *p_ - '0';
        // Overflow is flagged before the value wraps, and the digits keep being consumed so the
        // text can be reparsed as a double. E.g. 18446744073709551616 overflows on its last digit.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          overflow = true;
        }
        magnitude = magnitude * 10 + digit;
        ++p_;
      }
    }
    bool is_float = false;
    // A point needs a digit after it; in "1." the point is left unconsumed and fails later as
    // extra data or as a missing delimiter.
    if (p_ < end_ && *p_ == '.' && end_ - p_ > 1 && p_[1] >= '0' && p_[1] <= '9') {
      is_float = true;
      p_ += 2;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        ++p_;
      }
    }
    // An exponent marker with no digit after it, like the e in "1e", is left unconsumed.
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      const unsigned char* q = p_ + 1;
      if (q < end_ && (*q == '+' || *q == '-')) {
        ++q;
      }
      if (q < end_ && *q >= '0' && *q <= '9') {
        is_float = true;
        p_ = q;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
          ++p_;
        }
      }
    }
    if (!is_float && !overflow) {
      if (!negative) {
        return Json(magnitude);
      }
      // Negative magnitudes up to 2^63 fit in int64. Unsigned 0 - magnitude yields the two's
      // complement, so -9223372036854775808 becomes the int64 minimum; larger magnitudes fall
      // through to double.
      if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        return Json(static_cast<std::int64_t>(0 - magnitude));
      }
    }
    // Floats, and integers beyond 64 bits, which become the nearest double.
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // On out of range, from_chars leaves value unset, so strtod supplies the result.
    if (ec == std::errc::result_out_of_range) {
      std::string copy(first, last);
      value = std::strtod(copy.c_str(), nullptr); // gives inf or 0, as Python does
    } else if (ec != std::errc() || ptr != last) {
      fail_at("Expecting value", start);
    }
    return Json(value);
  }

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  const JsonReadProgress* progress_;
  std::size_t step_;
  const unsigned char* next_report_;
  std::string scratch_;
  // Pending members and items of every open container, with the innermost on top.
  std::vector<std::pair<std::string, Json>> members_;
  JsonArray items_;
};

} // namespace

Json parse_json(std::string_view text) {
  return Reader(text, nullptr, 0).parse_document();
}

Json parse_json(std::string_view text, const JsonReadProgress& progress, std::size_t step) {
  // An empty callback turns reporting off, and a zero step is raised to 1.
  return Reader(text, progress ? &progress : nullptr, std::max<std::size_t>(step, 1))
      .parse_document();
}

} // namespace vellumark::foundation
