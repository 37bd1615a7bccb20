/*
 * Writes Json values as YAML text. render_yaml_document and render_block_entry emit block lines,
 * recursing through render_block_value for each key or item and indenting nested content two more
 * columns per level; render_flow_value writes the bracketed one-line form. Every text passes
 * through render_text_scalar, which chooses plain, single-quoted or double-quoted form by style:
 * Cautious keeps only identifier-like words plain, while Readable keeps plain any text that reads
 * back unchanged and may use literal blocks. The helpers decide what a reader would take as typed,
 * as a break or as unprintable.
 */
#include "foundation/yaml_render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "foundation/ascii.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/strings.hpp"
#include "foundation/utf8.hpp"
#include "foundation/yaml_tree.hpp"

namespace vellumark::foundation {
namespace {

using foundation::Json;

// The code point at `i`, moving `i` past it.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  // Malformed bytes decode as U+FFFD with length 1, so loops over s always advance.
  const foundation::DecodedCodePoint d = foundation::decode_utf8(s, i);
  i += d.length;
  return d.code_point;
}

// Characters that a YAML reader takes as breaks or that are not printable.
bool needs_escape(std::uint32_t c) {
  // C0 controls (tab and newline among them), DEL, C1 controls, the line and paragraph separators,
  // U+FEFF, surrogates, and U+FFFE and U+FFFF.
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
}

// With allow_newline_and_tab, newline and tab pass, since a literal block can carry them as they
// are.
bool has_char_needing_escape(std::string_view s, bool allow_newline_and_tab) {
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t c = next_code_point(s, i);
    if (allow_newline_and_tab && (c == '\n' || c == '\t'))
      continue;
    if (needs_escape(c))
      return true;
  }
  return false;
}

std::string double_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t from = i;
    std::uint32_t c = next_code_point(s, i);
    switch (c) {
    case '"':
      out += "\\\"";
      continue;
    case '\\':
      out += "\\\\";
      continue;
    case '\n':
      out += "\\n";
      continue;
    case '\t':
      out += "\\t";
      continue;
    case '\r':
      out += "\\r";
      continue;
    case 0:
      out += "\\0";
      continue;
    default:
      break;
    }
    if (needs_escape(c)) {
      char buf[12];
      if (c <= 0xFF)
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      else
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(s.substr(from, i - from));
    }
  }
  return out + "\"";
}

// Words that some YAML reader takes for a boolean, a null or a merge: YAML 1.1 (dbt's loader)
// as well as YAML 1.2, each in lower case, capitalised and upper case.
bool is_typed_word(std::string_view s) {
  static constexpr std::array<std::string_view, 12> WORDS = {
      "y", "yes", "n", "no", "on", "off", "true", "false", "null", "~", "=", "<<"};
  if (s.empty())
    return false;
  const std::string lower = to_ascii_lower(s);
  const std::string rest = lower.substr(1);
  // Only three casings count: all lower case, a first letter followed by lower case, or no
  // lower-case letters at all. E.g. Yes and YES match, yEs does not.
  const bool conventional_case =
      s == lower || s.substr(1) == rest ||
      std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return conventional_case && std::find(WORDS.begin(), WORDS.end(), lower) != WORDS.end();
}

// Texts that older YAML readers take as numbers, dates or times also stay quoted.
bool looks_typed_to_any_reader(std::string_view s) {
  // One leading sign or dot is skipped, then a digit makes the text count as typed, e.g. -1, .5,
  // 12:30 or 1st.
  const std::size_t lead = !s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == '.') ? 1 : 0;
  return is_typed_word(s) || (s.size() > lead && s[lead] >= '0' && s[lead] <= '9');
}

// The cautious style keeps only identifier-like words plain.
bool is_plain_word(std::string_view s) {
  const auto letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  // E.g. my_schema-2 stays plain, while 2x, a.b and the typed word yes do not.
  const bool word = !s.empty() && letter(s[0]) && std::all_of(s.begin() + 1, s.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '-';
  });
  return word && !looks_typed_to_any_reader(s);
}

// Inside a Jinja string literal: backslashes and the quote escaped.
std::string jinja_literal(std::string_view text) {
  // Yields an expression whose only content is a string literal, e.g. the text {{ x }} becomes {{
  // "{{ x }}" }}, so rendering it produces the text unchanged.
  std::string out = "{{ \"";
  for (char c : text) {
    if (c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  return out + "\" }}";
}

// Any expression, statement or comment opener counts.
bool looks_like_jinja(std::string_view text) {
  return text.find("{{") != std::string_view::npos || text.find("{%") != std::string_view::npos ||
         text.find("{#") != std::string_view::npos;
}

bool plain_is_safe(std::string_view s, bool in_flow) {
  // Blanks at either end would be trimmed, and a trailing colon would read as a key.
  if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.back() == ':')
    return false;
  // A leading indicator starts another construct, e.g. -x, *ref or 'x.
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(s.front()) != std::string_view::npos) {
    return false;
  }
  // ": " would start a value and " #" a comment in the middle of the text.
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) {
    return false;
  }
  // Inside brackets, these characters would end or open an entry.
  if (in_flow && s.find_first_of(",[]{}") != std::string_view::npos)
    return false;
  if (s.find('\t') != std::string_view::npos || has_char_needing_escape(s, false))
    return false;
  // The last gate is that plain_scalar_is_text accepts the text and no reader would take it as a
  // number, date, boolean or null.
  return plain_scalar_is_text(s) && !looks_typed_to_any_reader(s);
}

std::string number_text(const Json& v, YamlStyle style) {
  // Cautious writes non-integers through dumps.
  if (style == YamlStyle::Cautious && !v.is_int())
    return foundation::dumps(v);
  // UInt goes through as_uint, so values above the int64 range print exactly.
  if (v.is_int())
    return v.type() == foundation::JsonType::UInt ? std::to_string(v.as_uint())
                                                  : std::to_string(v.as_int());
  double d = v.as_double();
  // NaN and infinities use the forms that plain_scalar reads back as numbers.
  if (std::isnan(d))
    return ".nan";
  if (std::isinf(d))
    return d > 0 ? ".inf" : "-.inf";
  return foundation::python_float_repr(d);
}

// A multi-line text as a literal block: header ("|", "|-" or "|+") and its content lines, or
// nothing when a literal block cannot carry the text exactly.
bool literal_block(std::string_view s, std::string& header, std::vector<std::string>& content) {
  // Single-line texts, and texts with characters needing escape other than tab and newline, cannot
  // be literal blocks.
  if (s.find('\n') == std::string_view::npos || has_char_needing_escape(s, true))
    return false;
  std::size_t body_end = s.find_last_not_of('\n');
  // A text of newlines only has no body.
  if (body_end == std::string_view::npos)
    return false;
  std::size_t trailing = s.size() - body_end - 1;
  // The chomping indicator follows the count of trailing newlines: none gives |-, one gives |,
  // more gives |+ with trailing−1 empty lines appended. E.g. "a\nb\n\n" gives |+ and lines a, b
  // and one empty line.
  header = trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
  std::string_view body = s.substr(0, body_end + 1);
  if (body.front() == ' ' || body.front() == '\t')
    return false; // would need an indent marker
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = body.find('\n', pos);
    std::string_view line = body.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    // A line of blanks only would be read as an empty line.
    if (!line.empty() && line.find_first_not_of(" \t") == std::string_view::npos)
      return false;
    content.emplace_back(line);
    if (nl == std::string_view::npos)
      break;
    pos = nl + 1;
  }
  for (std::size_t k = 1; k < trailing; ++k)
    content.emplace_back();
  return true;
}

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

} // namespace

// Readable tries plain first, then single quotes when nothing needs an escape, and double quotes
// otherwise. E.g. "a: b" is single-quoted and "a\tb" is double-quoted.
std::string render_text_scalar(std::string_view text, YamlStyle style, bool in_flow) {
  if (style == YamlStyle::Cautious)
    return is_plain_word(text) ? std::string(text) : double_quoted(text);
  if (plain_is_safe(text, in_flow))
    return std::string(text);
  if (!has_char_needing_escape(text, false) && text.find('\t') == std::string_view::npos) {
    return single_quoted(text);
  }
  return double_quoted(text);
}

// Texts and keys are written with in_flow set, so commas and brackets inside them force quoting.
// Numbers fall to the default case.
std::string render_flow_value(const Json& v) {
  switch (v.type()) {
  case foundation::JsonType::Null:
    return "null";
  case foundation::JsonType::Bool:
    return v.as_bool() ? "true" : "false";
  case foundation::JsonType::String:
    return render_text_scalar(v.as_string(), YamlStyle::Readable, true);
  case foundation::JsonType::Array: {
    std::string out = "[";
    for (const auto& item : v.as_array())
      out += (out.size() > 1 ? ", " : "") + render_flow_value(item);
    return out + "]";
  }
  case foundation::JsonType::Object: {
    std::string out = "{";
    for (const auto& [k, item] : v.as_object()) {
      out += (out.size() > 1 ? ", " : "") + render_text_scalar(k, YamlStyle::Readable, true) +
             ": " + render_flow_value(item);
    }
    return out + "}";
  }
  default:
    return number_text(v, YamlStyle::Readable);
  }
}

void render_block_entry(std::vector<std::string>& lines, std::size_t indent, std::string_view lead,
                        const Json& value, YamlStyle style) {
  const bool item = lead == "-";
  const std::string head = spaces(indent) + std::string(lead);
  // Only non-empty collections expand below the lead; empty ones and scalars go through
  // render_block_value, which writes [], {} or the scalar inline.
  bool nested_object = value.is_object() && !value.as_object().empty();
  bool nested_array = value.is_array() && !value.as_array().empty();
  if (nested_object || nested_array) {
    std::vector<std::string> inner;
    if (nested_object) {
      for (const auto& [k, member] : value.as_object()) {
        render_block_entry(inner, indent + 2, render_text_scalar(k, style) + ":", member, style);
      }
    } else {
      // Sequence 4, offset 2: the dashes sit 2 in from the key, the items 4.
      for (const auto& member : value.as_array())
        render_block_entry(inner, indent + 2, "-", member, style);
    }
    if (item) {
      // A collection inside a sequence item starts on the dash's line.
      inner.front().replace(0, indent + 2, head + " ");
    } else {
      lines.push_back(head);
    }
    lines.insert(lines.end(), inner.begin(), inner.end());
    return;
  }
  RenderedValue rendered = render_block_value(value, indent, style);
  // Empty inline text, e.g. a null in Readable style, leaves the bare lead such as "key:".
  lines.push_back(rendered.inline_text.empty() ? head : head + " " + rendered.inline_text);
  lines.insert(lines.end(), rendered.lines.begin(), rendered.lines.end());
}

RenderedValue render_block_value(const Json& value, std::size_t key_indent, YamlStyle style) {
  RenderedValue out;
  switch (value.type()) {
  case foundation::JsonType::Null:
    // Readable leaves a null value empty, which YAML reads as null; Cautious writes it out.
    if (style == YamlStyle::Cautious)
      out.inline_text = "null";
    return out;
  case foundation::JsonType::Bool:
    out.inline_text = value.as_bool() ? "true" : "false";
    return out;
  case foundation::JsonType::String: {
    std::string header;
    std::vector<std::string> content;
    if (style == YamlStyle::Readable && literal_block(value.as_string(), header, content)) {
      out.inline_text = header;
      for (auto& line : content)
        out.lines.push_back(line.empty() ? line : spaces(key_indent + 2) + line);
    } else {
      out.inline_text = render_text_scalar(value.as_string(), style);
    }
    return out;
  }
  case foundation::JsonType::Array:
    if (value.as_array().empty()) {
      out.inline_text = "[]";
    } else {
      for (const auto& item : value.as_array())
        render_block_entry(out.lines, key_indent + 2, "-", item, style);
    }
    return out;
  case foundation::JsonType::Object:
    if (value.as_object().empty()) {
      out.inline_text = "{}";
    } else {
      for (const auto& [k, member] : value.as_object()) {
        render_block_entry(out.lines, key_indent + 2, render_text_scalar(k, style) + ":", member,
                           style);
      }
    }
    return out;
  default:
    out.inline_text = number_text(value, style);
    return out;
  }
}

std::string render_yaml_scalar(const Json& value, bool literal_jinja) {
  // Templated text is first wrapped as a literal expression, then double-quoted as a whole.
  if (value.is_string() && literal_jinja && looks_like_jinja(value.as_string()))
    return double_quoted(jinja_literal(value.as_string()));
  // Collections are written as JSON, which YAML reads as flow collections.
  if (value.is_object() || value.is_array())
    return foundation::dumps(value);
  RenderedValue rendered = render_block_value(value, 0, YamlStyle::Cautious);
  return rendered.inline_text;
}

std::string render_yaml_document(const Json& value) {
  std::vector<std::string> lines;
  // Top-level keys go through render_yaml_scalar, so they are quoted as cautiously as the values.
  // An empty collection or a scalar becomes the single line below.
  if (value.is_object() && !value.empty()) {
    for (const auto& [k, member] : value.as_object())
      render_block_entry(lines, 0, render_yaml_scalar(Json(k)) + ":", member, YamlStyle::Cautious);
  } else if (value.is_array() && !value.empty()) {
    for (const auto& item : value.as_array())
      render_block_entry(lines, 0, "-", item, YamlStyle::Cautious);
  } else {
    lines.push_back(value.is_object()  ? std::string("{}")
                    : value.is_array() ? std::string("[]")
                                       : render_yaml_scalar(value));
  }
  std::string out;
  // Every line ends in "\n", the last one included.
  for (const auto& line : lines)
    out += line + "\n";
  return out;
}

} // namespace vellumark::foundation
