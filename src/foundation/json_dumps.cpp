/*
 * Formats a Json tree as Python's json.dumps does under the given DumpsOptions: separators ", "
 * and ": ", optional indentation, optional ASCII-only output and a choice for non-finite numbers.
 * PythonWriter holds references to the options and to an output string it appends to. write
 * recurses with the nesting level, and write_string is public so that dumps_append_string can
 * quote a bare text. Each entry point builds a short-lived writer, so the options and output must
 * outlive only that call.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/json_writer.hpp"
#include "foundation/utf8.hpp"

namespace vellumark::foundation {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Always writes four lowercase hex digits; callers pass only values below 0x10000.
void append_u_escape(std::string& out, std::uint32_t unit) {
  out.append("\\u");
  out.push_back(HEX[(unit >> 12) & 0xF]);
  out.push_back(HEX[(unit >> 8) & 0xF]);
  out.push_back(HEX[(unit >> 4) & 0xF]);
  out.push_back(HEX[unit & 0xF]);
}

class PythonWriter {
public:
  PythonWriter(const DumpsOptions& options, std::string& out) : options_(options), out_(out) {}

  void run(const Json& value) { write(value, 0); }

  void write_string(std::string_view text) {
    out_.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
      auto c = static_cast<unsigned char>(text[i]);
      // Printable ASCII other than quote and backslash is copied as is.
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        out_.push_back(static_cast<char>(c));
        ++i;
        continue;
      }
      switch (c) {
      case '"':
        out_.append("\\\"");
        break;
      case '\\':
        out_.append("\\\\");
        break;
      case '\n':
        out_.append("\\n");
        break;
      case '\r':
        out_.append("\\r");
        break;
      case '\t':
        out_.append("\\t");
        break;
      case '\b':
        out_.append("\\b");
        break;
      case '\f':
        out_.append("\\f");
        break;
      default:
        // Bytes below 0x20 are always escaped, and DEL only under ensure_ascii. With ensure_ascii
        // off, DEL and every byte from 0x80 up are copied raw, one byte at a time.
        if (c < 0x20 || (c == 0x7F && options_.ensure_ascii)) {
          append_u_escape(out_, c);
        } else if (!options_.ensure_ascii) {
          out_.push_back(static_cast<char>(c));
        } else {
          const DecodedCodePoint d = decode_utf8(text, i);
          i += d.length;
          std::uint32_t cp = d.code_point;
          if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u_escape(out_, 0xD800 + (cp >> 10));
            append_u_escape(out_, 0xDC00 + (cp & 0x3FF));
          } else {
            append_u_escape(out_, cp);
          }
          // The decoded length has already advanced i, so this skips the shared ++i below.
          continue;
        }
      }
      ++i;
    }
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
      // A negative indent is clamped to zero, so lines still break but start with no spaces.
      out_.append(static_cast<std::size_t>(std::max(0, *options_.indent) * level), ' ');
    }
  }

  // Without indent the separator is ", "; with indent the comma ends the line and the next item
  // starts indented at this level.
  void separator(int level) {
    out_.push_back(',');
    if (options_.indent) {
      newline(level);
    } else {
      out_.push_back(' ');
    }
  }

  void write(const Json& value, int level) {
    if (append_json_atom(out_, value)) {
      return;
    }
    switch (value.type()) {
    case JsonType::Null:
    case JsonType::Bool:
    case JsonType::Int:
    case JsonType::UInt:
      return; // written by append_json_atom
    case JsonType::Double:
      write_double(value.as_double());
      return;
    case JsonType::String:
      write_string(value.as_string());
      return;
    case JsonType::Array: {
      const JsonArray& items = value.as_array();
      // Empty containers are written as [] or {} with no line break, even when indenting.
      if (items.empty()) {
        out_.append("[]");
        return;
      }
      out_.push_back('[');
      newline(level + 1);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
          separator(level + 1);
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
          separator(level + 1);
        }
        first = false;
        write_string(key);
        out_.append(": ");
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
  PythonWriter(options, out).run(value);
  return out;
}

void dumps_append(std::string& out, const Json& value, const DumpsOptions& options) {
  PythonWriter(options, out).run(value);
}

void dumps_append_string(std::string& out, std::string_view text, const DumpsOptions& options) {
  PythonWriter(options, out).write_string(text);
}

} // namespace vellumark::foundation
