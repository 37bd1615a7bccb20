/*
 * Serialises a Json tree into a std::string the way Python's json.dumps does, shaped by
 * DumpsOptions. Writer walks the tree recursively and appends to a caller-owned string. Atoms go
 * through append_atom, floats through python_float_repr, and strings through write_string, which
 * escapes according to the options. The three public entry points differ only in where the output
 * string lives and whether a whole value or a single string is written.
 */
#include "foundation/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/utf8.hpp"

namespace vellumark::foundation {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out.append("\\u");
  out.push_back(HEX[(unit >> 12) & 0xF]);
  out.push_back(HEX[(unit >> 8) & 0xF]);
  out.push_back(HEX[(unit >> 4) & 0xF]);
  out.push_back(HEX[unit & 0xF]);
}

// A code point as one escape, or as a surrogate pair above U+FFFF.
void append_code_point_escape(std::string& out, char32_t code_point) {
  if (code_point >= 0x10000) {
    // For U+1F600 the offset is 0xF600, which gives the high unit 0xD83D and the low unit 0xDE00.
    const std::uint32_t offset = code_point - 0x10000;
    append_u_escape(out, 0xD800 + (offset >> 10));
    append_u_escape(out, 0xDC00 + (offset & 0x3FF));
  } else {
    append_u_escape(out, code_point);
  }
}

// A control character, a quote or a backslash.
void append_ascii_escape(std::string& out, unsigned char c) {
  switch (c) {
  case '"':
    out.append("\\\"");
    break;
  case '\\':
    out.append("\\\\");
    break;
  case '\n':
    out.append("\\n");
    break;
  case '\r':
    out.append("\\r");
    break;
  case '\t':
    out.append("\\t");
    break;
  case '\b':
    out.append("\\b");
    break;
  case '\f':
    out.append("\\f");
    break;
  default:
    append_u_escape(out, c);
  }
}

// A lone surrogate in the three-byte form the reader keeps starts at `i`.
bool lone_surrogate_at(std::string_view text, std::size_t i) {
  // 0xED leads every three-byte encoding in U+D000..U+DFFF, so testing it first avoids decoding
  // most characters.
  return static_cast<unsigned char>(text[i]) == 0xED &&
         is_surrogate(decode_utf8(text, i).code_point);
}

// Null, true/false or an integer; false for other kinds.
bool append_atom(std::string& out, const Json& value) {
  switch (value.type()) {
  case JsonType::Null:
    out.append("null");
    return true;
  case JsonType::Bool:
    out.append(value.as_bool() ? "true" : "false");
    return true;
  case JsonType::Int:
  case JsonType::UInt: {
    // 24 bytes holds the longest 64-bit value: 20 digits, or a sign and 19 digits.
    char buffer[24];
    auto result = value.type() == JsonType::Int
                      ? std::to_chars(buffer, buffer + sizeof buffer, value.as_int())
                      : std::to_chars(buffer, buffer + sizeof buffer, value.as_uint());
    out.append(buffer, result.ptr);
    return true;
  }
  default:
    return false;
  }
}

class Writer {
public:
  Writer(const DumpsOptions& options, std::string& out) : options_(options), out_(out) {}

  void run(const Json& value) { write(value, 0); }

  // Runs of bytes that need no escape are copied in one piece.
  void write_string(std::string_view text) {
    out_.push_back('"');
    // plain_start marks where the pending run of unescaped bytes begins.
    std::size_t plain_start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      // Bytes of 0x7F and above pass through raw unless ensure_ascii is set or a lone surrogate
      // must be escaped again.
      if (c >= 0x7F && !options_.ensure_ascii &&
          !(options_.escape_lone_surrogates && lone_surrogate_at(text, i))) {
        ++i;
        continue;
      }
      // Flushes the pending run before the escape so the output keeps its order.
      out_.append(text, plain_start, i - plain_start);
      if (c < 0x7F) {
        append_ascii_escape(out_, c);
        ++i;
      } else {
        const DecodedCodePoint decoded = decode_utf8(text, i);
        append_code_point_escape(out_, decoded.code_point);
        i += decoded.length;
      }
      plain_start = i;
    }
    out_.append(text, plain_start);
    out_.push_back('"');
  }

private:
  void write_double(double d) {
    if (std::isfinite(d)) {
      out_.append(python_float_repr(d));
    } else if (options_.nonfinite_as_null) {
      out_.append("null");
    } else if (std::isnan(d)) {
      out_.append("NaN");
    } else {
      out_.append(d > 0 ? "Infinity" : "-Infinity");
    }
  }

  void newline(int level) {
    if (options_.indent) {
      out_.push_back('\n');
      // A negative indent counts as zero, so indent=-1 still breaks lines but adds no spaces.
      out_.append(static_cast<std::size_t>(std::max(0, *options_.indent) * level), ' ');
    }
  }

  void item_separator(int level) {
    out_.push_back(',');
    // With indent, the comma is followed by a newline rather than a space, which avoids trailing
    // spaces as Python's output does.
    if (options_.indent) {
      newline(level);
    } else if (!options_.compact_separators) {
      out_.push_back(' ');
    }
  }

  void key_separator() {
    out_.push_back(':');
    if (!options_.compact_separators) {
      out_.push_back(' ');
    }
  }

  void write(const Json& value, int level) {
    if (append_atom(out_, value)) {
      return;
    }
    switch (value.type()) {
    case JsonType::Null:
    case JsonType::Bool:
    case JsonType::Int:
    case JsonType::UInt:
      return; // written by append_atom
    case JsonType::Double:
      write_double(value.as_double());
      return;
    case JsonType::String:
      write_string(value.as_string());
      return;
    case JsonType::Array: {
      const JsonArray& items = value.as_array();
      // Empty containers stay "[]" and "{}" even with indent, as in Python.
      if (items.empty()) {
        out_.append("[]");
        return;
      }
      out_.push_back('[');
      newline(level + 1);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
          item_separator(level + 1);
        }
        write(items[i], level + 1);
      }
      newline(level);
      out_.push_back(']');
      return;
    }
    case JsonType::Object: {
      const JsonObject& members = value.as_object();
      if (members.empty()) {
        out_.append("{}");
        return;
      }
      out_.push_back('{');
      newline(level + 1);
      bool first = true;
      for (const auto& [key, item] : members) {
        if (!first) {
          item_separator(level + 1);
        }
        first = false;
        write_string(key);
        key_separator();
        write(item, level + 1);
      }
      newline(level);
      out_.push_back('}');
      return;
    }
    }
  }

  const DumpsOptions& options_;
  std::string& out_;
};

} // namespace

std::string dumps(const Json& value, const DumpsOptions& options) {
  std::string out;
  Writer(options, out).run(value);
  return out;
}

void dumps_append(std::string& out, const Json& value, const DumpsOptions& options) {
  Writer(options, out).run(value);
}

// Escapes one string with the same rules, without building a Json value.
void dumps_append_string(std::string& out, std::string_view text, const DumpsOptions& options) {
  Writer(options, out).write_string(text);
}

} // namespace vellumark::foundation
