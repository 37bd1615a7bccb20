/*
 * Serializes a Json tree as compact text: no whitespace between tokens, members in stored order,
 * and UTF-8 kept raw except for quotes, backslashes, control bytes and lone surrogates.
 * write_value recurses through arrays and objects, hands scalars to append_json_atom, and passes
 * strings, object keys included, to write_string. Non-finite doubles are written as null.
 * to_compact_json is the entry point and returns a new string.
 */
#include <charconv>
#include <cmath>

#include "foundation/json_writer.hpp"
#include "foundation/utf8.hpp"

namespace vellumark::foundation {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// A lone surrogate, as the reader keeps one from a surrogate escape (ED A0..BF xx), starts at
// `i`: raw it would make the file invalid UTF-8, escaped it reads back as the same text.
bool lone_surrogate_at(std::string_view text, std::size_t i) {
  return is_surrogate(decode_utf8(text, i).code_point);
}

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t plain_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Bytes that need no escape are not copied one by one; each run is appended at once from
    // plain_start. Only 0xED can begin a surrogate sequence, so decoding is tried only there.
    if (c >= 0x20 && c != '"' && c != '\\' && (c != 0xED || !lone_surrogate_at(text, i))) {
      continue;
    }
    if (c == 0xED) {
      out.append(text, plain_start, i - plain_start);
      const auto unit = static_cast<unsigned>(decode_utf8(text, i).code_point);
      out.append("\\u");
      for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(HEX[(unit >> shift) & 0xF]);
      i += 2;
      plain_start = i + 1;
      continue;
    }
    out.append(text, plain_start, i - plain_start);
    plain_start = i + 1;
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
      out.append("\\u00");
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xF]);
    }
  }
  // Flushes the plain run after the last escape, or the whole text when nothing was escaped.
  out.append(text, plain_start);
  out.push_back('"');
}

void write_value(std::string& out, const Json& value) {
  if (append_json_atom(out, value)) {
    return;
  }
  switch (value.type()) {
  case JsonType::Null:
  case JsonType::Bool:
  case JsonType::Int:
  case JsonType::UInt:
    return; // written by append_json_atom
  case JsonType::Double:
    // Standard JSON has no spelling for NaN or infinities, so they are written as null here.
    if (std::isfinite(value.as_double())) {
      out.append(python_float_repr(value.as_double()));
    } else {
      out.append("null");
    }
    return;
  case JsonType::String:
    write_string(out, value.as_string());
    return;
  case JsonType::Array: {
    out.push_back('[');
    bool first = true;
    for (const Json& item : value.as_array()) {
      if (!first) {
        out.push_back(',');
      }
      first = false;
      write_value(out, item);
    }
    out.push_back(']');
    return;
  }
  case JsonType::Object: {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : value.as_object()) {
      if (!first) {
        out.push_back(',');
      }
      first = false;
      write_string(out, key);
      out.push_back(':');
      write_value(out, item);
    }
    out.push_back('}');
    return;
  }
  }
}

} // namespace

std::string to_compact_json(const Json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

} // namespace vellumark::foundation
