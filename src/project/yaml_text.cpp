/*
 * Parses YAML text with libfyaml into Json values, writes Json back as YAML, and edits one mapping
 * of a YAML text through byte-range replacements. Document owns a parsed libfyaml document and
 * gathers the parser's diagnostics into the text of the error it throws. to_json walks the nodes
 * recursively, resolving aliases and merge keys, and plain_scalar types the untagged plain
 * scalars. YamlMappingEditor parses its text once and finds the target mapping along a key path;
 * each set call records an Edit against offsets of the original text, and result applies them from
 * the highest offset down.
 */
#include "project/yaml_text.hpp"

#include <algorithm>
#include <cstdio>
#include <libfyaml.h>
#include <optional>
#include <regex>

#include "foundation/json_writer.hpp"

namespace vellumark::project {

using foundation::Json;
using foundation::JsonType;

namespace {

// Bounds both the recursion depth of to_json and the alias hops in resolve, so deep nesting or a
// long alias chain throws YamlError instead of exhausting the stack.
constexpr int MAX_DEPTH = 512;

// libfyaml's diagnostic callback; `user` is the Document's messages string, so each diagnostic is
// appended there instead of being printed.
void collect_diag(struct fy_diag*, void* user, const char* buf, size_t len) {
  static_cast<std::string*>(user)->append(buf, len);
}

// Owns one diag and one document; copying is deleted because the destructor frees both handles.
struct Document {
  std::string messages;
  fy_diag* diag = nullptr;
  fy_document* doc = nullptr;

  explicit Document(std::string_view text) {
    fy_diag_cfg diag_cfg;
    fy_diag_cfg_default(&diag_cfg);
    // With no stream and an output function set, diagnostics reach only collect_diag.
    diag_cfg.fp = nullptr;
    diag_cfg.output_fn = collect_diag;
    diag_cfg.user = &messages;
    diag_cfg.colorize = false;
    diag_cfg.show_source = false;
    diag = fy_diag_create(&diag_cfg);
    fy_parse_cfg cfg{};
    cfg.flags =
        static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
    cfg.diag = diag;
    doc = fy_document_build_from_string(&cfg, text.data(), text.size());
    if (doc == nullptr) {
      std::string message = messages;
      // Trailing newlines and spaces are trimmed so the message ends cleanly; with no diagnostics
      // the error is just "Invalid YAML".
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
      }
      // A constructor that throws never runs ~Document, so the diag is freed here.
      fy_diag_destroy(diag);
      diag = nullptr;
      throw YamlError("Invalid YAML" + (message.empty() ? std::string() : ": " + message));
    }
  }
  ~Document() {
    if (doc != nullptr) {
      fy_document_destroy(doc);
    }
    if (diag != nullptr) {
      fy_diag_destroy(diag);
    }
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
};

// The scalar text comes back as pointer plus length; a null pointer yields an empty string.
std::string scalar_text(fy_node* node) {
  size_t len = 0;
  const char* text = fy_node_get_scalar(node, &len);
  return text == nullptr ? std::string() : std::string(text, len);
}

// Follows aliases until it reaches a node that is not an alias; a null node is returned as is, and
// an alias whose anchor is unknown throws, naming the alias.
fy_node* resolve(fy_node* node) {
  for (int hops = 0; node != nullptr && fy_node_get_style(node) == FYNS_ALIAS; ++hops) {
    if (hops > MAX_DEPTH) {
      throw YamlError("Invalid YAML: alias chain too long");
    }
    fy_node* target = fy_node_resolve_alias(node);
    if (target == nullptr) {
      throw YamlError("Invalid YAML: unknown alias *" + scalar_text(node));
    }
    node = target;
  }
  return node;
}

// YAML 1.2 core schema for plain scalars.
Json plain_scalar(const std::string& text) {
  // Checked in this order: null words, booleans, decimal, octal and hex integers, floats, then
  // infinities and NaN; anything else stays a string. For example "0o17" gives 15, "0xff" gives
  // 255, "1e3" fails INT_RE and becomes 1000.0, and "-0x1" matches nothing and stays text.
  static const std::regex INT_RE("[-+]?[0-9]+");
  static const std::regex OCT_RE("0o[0-7]+");
  static const std::regex HEX_RE("0x[0-9a-fA-F]+");
  static const std::regex FLOAT_RE("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return Json();
  }
  if (text == "true" || text == "True" || text == "TRUE") {
    return Json(true);
  }
  if (text == "false" || text == "False" || text == "FALSE") {
    return Json(false);
  }
  try {
    if (std::regex_match(text, INT_RE)) {
      return Json(static_cast<std::int64_t>(std::stoll(text)));
    }
    if (std::regex_match(text, OCT_RE)) {
      return Json(static_cast<std::int64_t>(std::stoll(text.substr(2), nullptr, 8)));
    }
    if (std::regex_match(text, HEX_RE)) {
      return Json(static_cast<std::int64_t>(std::stoll(text.substr(2), nullptr, 16)));
    }
  } catch (const std::out_of_range&) {
    // The regexes admit only digits, so stoll can fail only on range: "99999999999999999999"
    // matches INT_RE and is kept as that string.
    return Json(text); // beyond 64 bits: kept as written
  }
  if (std::regex_match(text, FLOAT_RE)) {
    return Json(std::stod(text));
  }
  std::string lower = text;
  // Lowercasing makes the infinity and NaN spellings match in any case.
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  if (lower == ".inf" || lower == "+.inf") {
    return Json(std::numeric_limits<double>::infinity());
  }
  if (lower == "-.inf") {
    return Json(-std::numeric_limits<double>::infinity());
  }
  if (lower == ".nan") {
    return Json(std::numeric_limits<double>::quiet_NaN());
  }
  return Json(text);
}

// Declared ahead because key_text and merge_into recurse into it.
Json to_json(fy_node* node, int depth);

// Object keys must be strings: a missing key gives "null", a string scalar is used as is, and any
// other value (number, boolean, collection) is serialised, so the key 1 becomes "1".
std::string key_text(fy_node* key, int depth) {
  key = resolve(key);
  if (key == nullptr) {
    return "null";
  }
  if (fy_node_get_type(key) == FYNT_SCALAR) {
    Json value = to_json(key, depth + 1);
    return value.is_string() ? value.str() : foundation::dumps(value);
  }
  return foundation::dumps(to_json(key, depth + 1));
}

// Adds only keys the target lacks, so explicit keys beat merged ones; for a sequence such as [*a,
// *b] the items merge in order, so a key in *a wins over the same key in *b. Sources that are
// neither mapping nor sequence are ignored.
void merge_into(Json& target, fy_node* source, int depth) {
  source = resolve(source);
  if (source == nullptr) {
    return;
  }
  if (fy_node_get_type(source) == FYNT_MAPPING) {
    Json merged = to_json(source, depth + 1);
    for (auto& [key, value] : merged.as_object()) {
      if (!target.contains(key)) {
        target.set(key, value);
      }
    }
  } else if (fy_node_get_type(source) == FYNT_SEQUENCE) {
    void* iter = nullptr;
    while (fy_node* item = fy_node_sequence_iterate(source, &iter)) {
      merge_into(target, item, depth + 1);
    }
  }
}

Json to_json(fy_node* node, int depth) {
  if (depth > MAX_DEPTH) {
    throw YamlError("Invalid YAML: nesting too deep");
  }
  node = resolve(node);
  if (node == nullptr) {
    return Json();
  }
  switch (fy_node_get_type(node)) {
  case FYNT_SCALAR: {
    std::string text = scalar_text(node);
    size_t tag_len = 0;
    const char* tag = fy_node_get_tag(node, &tag_len);
    std::string tag_text = tag == nullptr ? "" : std::string(tag, tag_len);
    // An explicit string tag keeps the text as a string, so `!!str 123` stays "123".
    if (tag_text == "tag:yaml.org,2002:str" || tag_text == "!!str") {
      return Json(text);
    }
    // Quoted and block scalars are always strings, so 'true' stays text.
    if (fy_node_get_style(node) != FYNS_PLAIN) {
      return Json(text);
    }
    return plain_scalar(text);
  }
  case FYNT_SEQUENCE: {
    Json list = Json::array();
    void* iter = nullptr;
    while (fy_node* item = fy_node_sequence_iterate(node, &iter)) {
      list.push_back(to_json(item, depth + 1));
    }
    return list;
  }
  case FYNT_MAPPING: {
    Json object = Json::object();
    // Merge values are held back and applied after every explicit pair, so an explicit key wins
    // whether it stands before or after the "<<".
    std::vector<fy_node*> merges;
    void* iter = nullptr;
    while (fy_node_pair* pair = fy_node_mapping_iterate(node, &iter)) {
      fy_node* key = fy_node_pair_key(pair);
      // Only a plain "<<" is a merge key; a quoted "<<" is an ordinary key.
      if (key != nullptr && fy_node_get_type(key) == FYNT_SCALAR &&
          fy_node_get_style(key) == FYNS_PLAIN && scalar_text(key) == "<<") {
        merges.push_back(fy_node_pair_value(pair));
        continue;
      }
      object.set(key_text(key, depth), to_json(fy_node_pair_value(pair), depth + 1));
    }
    for (fy_node* merge : merges) {
      merge_into(object, merge, depth);
    }
    return object;
  }
  }
  return Json();
}

// Only identifier-like words are written unquoted, and of those not the ones that YAML 1.1 reads
// as booleans or null, compared case-insensitively: "Yes" and "" are quoted, "my-db" is not.
bool is_plain_safe(std::string_view text) {
  static const std::regex SAFE("[A-Za-z_][A-Za-z0-9_-]*");
  if (!std::regex_match(text.begin(), text.end(), SAFE)) {
    return false;
  }
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  // Words that YAML 1.1 readers (dbt reads profiles with one) take for booleans or null.
  for (const char* word : {"y", "n", "yes", "no", "on", "off", "true", "false", "null"}) {
    if (lower == word) {
      return false;
    }
  }
  return true;
}

// Uses YAML double-quoted escapes; other control bytes and DEL become \xhh (0x01 gives \x01), and
// bytes from 0x80 up are copied unchanged, so UTF-8 passes through.
std::string double_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      if (c < 0x20 || c == 0x7f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  out += '"';
  return out;
}

// Inside a Jinja string literal: backslashes and the quote escaped.
std::string jinja_literal(std::string_view text) {
  // Wraps the text in a Jinja expression that prints it as a string literal: x"y becomes {{ "x\"y"
  // }}.
  std::string out = "{{ \"";
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
    }
    out += c;
  }
  out += "\" }}";
  return out;
}

// Any of the three Jinja openers (expression, statement, comment) counts.
bool looks_like_jinja(std::string_view text) {
  return text.find("{{") != std::string_view::npos || text.find("{%") != std::string_view::npos ||
         text.find("{#") != std::string_view::npos;
}

void render_block(const Json& value, int indent, std::string& out);

// Writes what follows "key:" or "-": a non-empty collection goes on the following lines at
// `indent`; a scalar or an empty collection stays on the same line after a space, the latter as {}
// or [].
void render_nested(const Json& value, int indent, std::string& out) {
  if ((value.is_object() || value.is_array()) && !value.empty()) {
    out += '\n';
    render_block(value, indent, out);
  } else {
    out += ' ';
    out += value.is_object() ? "{}" : value.is_array() ? "[]" : render_yaml_scalar(value);
    out += '\n';
  }
}

void render_block(const Json& value, int indent, std::string& out) {
  std::string pad(static_cast<std::size_t>(indent), ' ');
  if (value.is_object()) {
    for (const auto& [key, item] : value.as_object()) {
      // Keys go through render_yaml_scalar, so keys that are unsafe unquoted are double-quoted.
      out += pad + render_yaml_scalar(Json(key)) + ":";
      render_nested(item, indent + 2, out);
    }
  } else if (value.is_array()) {
    // `indent` is where the dash goes; the content stands 2 columns further in.
    for (const auto& item : value.as_array()) {
      out += pad + "-";
      if (item.is_object() && !item.empty()) {
        // The first key sits on the dash's line.
        std::string nested;
        // The mapping is rendered at the content column and its first line's padding (indent + 2
        // spaces) is cut: at indent 2, "    a: 1\n    b: 2\n" becomes "  - a: 1\n    b: 2\n".
        render_block(item, indent + 2, nested);
        out += ' ' + nested.substr(static_cast<std::size_t>(indent) + 2);
      } else {
        render_nested(item, indent + 2, out);
      }
    }
  } else {
    out += pad + render_yaml_scalar(value) + "\n";
  }
}

// Offset of the first byte of the line holding `pos`, found by searching backwards from pos - 1;
// for "ab\ncd" and pos 4 the newline at 2 gives 3.
std::size_t line_start(const std::string& text, std::size_t pos) {
  auto nl = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  return pos == 0 || nl == std::string::npos ? 0 : nl + 1;
}

// Only blank lines, comments and document markers: no document at all.
bool is_blank_yaml(std::string_view text) {
  // A line counts as blank when it holds only spaces, tabs and CR, starts with '#', or is "---" or
  // "..." followed by whitespace only; "---x" makes the text non-blank.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    auto first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos) {
      std::string_view rest = line.substr(first);
      bool marker = rest.substr(0, 3) == "---" || rest.substr(0, 3) == "...";
      if (rest[0] != '#' &&
          !(marker && rest.find_first_not_of(" \t\r", 3) == std::string_view::npos)) {
        return false;
      }
    }
    if (end == std::string_view::npos) {
      break;
    }
    pos = end + 1;
  }
  return true;
}

} // namespace

Json parse_yaml(std::string_view text) {
  // Blank text gives null without building a document.
  if (is_blank_yaml(text)) {
    return Json();
  }
  // The Document must outlive to_json, since the nodes belong to it; the Json is complete before
  // it is destroyed.
  Document document(text);
  return to_json(fy_document_root(document.doc), 0);
}

std::string render_yaml_scalar(const Json& value, bool literal_jinja) {
  switch (value.type()) {
  case JsonType::Null:
    return "null";
  case JsonType::Bool:
    return value.as_bool() ? "true" : "false";
  case JsonType::Int:
    return std::to_string(value.as_int());
  case JsonType::UInt:
    return std::to_string(value.as_uint());
  case JsonType::Double:
    // Doubles and collections are written as JSON text, which YAML reads as flow scalars and flow
    // collections.
    return foundation::dumps(value);
  case JsonType::String: {
    std::string_view text = value.as_string();
    if (literal_jinja && looks_like_jinja(text)) {
      // The wrapped expression is then double-quoted, so YAML yields the expression and rendering
      // it gives back the original text.
      return double_quoted(jinja_literal(text));
    }
    return is_plain_safe(text) ? std::string(text) : double_quoted(text);
  }
  case JsonType::Array:
  case JsonType::Object:
    return foundation::dumps(value);
  }
  return "null";
}

// A non-empty collection is written in block style; anything else is a single flow value on one
// line, so an empty object gives "{}\n".
std::string render_yaml_document(const Json& value) {
  std::string out;
  if ((value.is_object() || value.is_array()) && !value.empty()) {
    render_block(value, 0, out);
  } else {
    out = (value.is_object()  ? std::string("{}")
           : value.is_array() ? std::string("[]")
                              : render_yaml_scalar(value)) +
          "\n";
  }
  return out;
}

// `text` is the original, unedited input; `mapping` points into `document` and is not owned; each
// Edit's offset and length refer to the original text, never to an edited one.
struct YamlMappingEditor::State {
  std::string text;
  std::unique_ptr<Document> document;
  fy_node* mapping = nullptr;
  struct Edit {
    std::size_t offset;
    std::size_t length;
    std::string replacement;
  };
  std::vector<Edit> edits;
};

// Each path step resolves aliases on the current node and takes the last pair whose resolved
// scalar key matches, so of duplicate keys the later one is used; an empty path makes the root the
// target.
YamlMappingEditor::YamlMappingEditor(std::string text, const std::vector<std::string>& path)
    : state_(std::make_unique<State>()) {
  state_->text = std::move(text);
  state_->document = std::make_unique<Document>(state_->text);
  fy_node* node = fy_document_root(state_->document->doc);
  for (const auto& key : path) {
    fy_node* resolved = resolve(node);
    if (resolved == nullptr || fy_node_get_type(resolved) != FYNT_MAPPING) {
      throw YamlKeyError("'" + key + "'");
    }
    fy_node* found = nullptr;
    void* iter = nullptr;
    while (fy_node_pair* pair = fy_node_mapping_iterate(resolved, &iter)) {
      fy_node* k = resolve(fy_node_pair_key(pair));
      if (k != nullptr && fy_node_get_type(k) == FYNT_SCALAR && scalar_text(k) == key) {
        found = fy_node_pair_value(pair);
      }
    }
    if (found == nullptr) {
      throw YamlKeyError("'" + key + "'");
    }
    node = found;
  }
  // The target itself is checked before alias resolution, since its bytes lie in the anchored node
  // rather than under this key.
  if (node == nullptr || fy_node_get_style(node) == FYNS_ALIAS) {
    throw YamlError("The profile output is an alias of another one and cannot be patched alone");
  }
  if (fy_node_get_type(node) != FYNT_MAPPING) {
    throw YamlError("The profile output is no mapping");
  }
  state_->mapping = node;
}

YamlMappingEditor::~YamlMappingEditor() = default;

// Looks only at the mapping's own pairs, without resolving keys, so keys brought in by a merge are
// not seen.
bool YamlMappingEditor::has_key(std::string_view key) const {
  void* iter = nullptr;
  while (fy_node_pair* pair = fy_node_mapping_iterate(state_->mapping, &iter)) {
    fy_node* k = fy_node_pair_key(pair);
    if (k != nullptr && fy_node_get_type(k) == FYNT_SCALAR && scalar_text(k) == key) {
      return true;
    }
  }
  return false;
}

void YamlMappingEditor::set(std::string_view key, const Json& value) {
  const std::string& text = state_->text;
  // Rendered with literal_jinja, so text that looks like Jinja is kept as text.
  std::string rendered = render_yaml_scalar(value, true);
  fy_node_pair* first = nullptr;
  void* iter = nullptr;
  while (fy_node_pair* pair = fy_node_mapping_iterate(state_->mapping, &iter)) {
    // The first pair is remembered as the insertion point in case no key matches.
    if (first == nullptr) {
      first = pair;
    }
    fy_node* k = fy_node_pair_key(pair);
    if (k == nullptr || fy_node_get_type(k) != FYNT_SCALAR || scalar_text(k) != key) {
      continue;
    }
    fy_node* v = fy_node_pair_value(pair);
    fy_token* key_token = fy_node_get_scalar_token(k);
    fy_token* value_token = v == nullptr ? nullptr : fy_node_get_scalar_token(v);
    // Only a scalar value can be replaced in place.
    if (v != nullptr && fy_node_get_type(v) != FYNT_SCALAR) {
      throw YamlError("The profile value of '" + std::string(key) + "' is no scalar");
    }
    if (v != nullptr &&
        (fy_node_get_style(v) == FYNS_LITERAL || fy_node_get_style(v) == FYNS_FOLDED ||
         fy_node_get_style(v) == FYNS_ALIAS)) {
      throw YamlError("The profile value of '" + std::string(key) +
                      "' is a block scalar or alias and cannot be patched in place");
    }
    const fy_mark* start = value_token ? fy_token_start_mark(value_token) : nullptr;
    const fy_mark* end = value_token ? fy_token_end_mark(value_token) : nullptr;
    // The token range is used when it is non-empty or the scalar is quoted ('' has empty content);
    // an empty plain value falls to the colon case below.
    if (start != nullptr && end != nullptr && end->input_pos >= start->input_pos &&
        (end->input_pos > start->input_pos || fy_node_get_style(v) != FYNS_PLAIN)) {
      std::size_t from = start->input_pos;
      std::size_t to = end->input_pos;
      // The token of a quoted scalar holds its content only; the quotes are replaced too.
      bool quoted =
          fy_node_get_style(v) == FYNS_SINGLE_QUOTED || fy_node_get_style(v) == FYNS_DOUBLE_QUOTED;
      // Widening by one byte on each side covers the quotes: in `host: "a"` the content token
      // spans a, and setting "b" gives `host: b`.
      if (quoted && from > 0 && to < text.size()) {
        --from;
        ++to;
      }
      state_->edits.push_back({from, to - from, rendered});
      return;
    }
    // An empty value ("key:"): the value goes right after the colon.
    const fy_mark* key_end = key_token ? fy_token_end_mark(key_token) : nullptr;
    if (key_end == nullptr) {
      throw YamlError("Cannot locate the profile key '" + std::string(key) + "'");
    }
    // The value is inserted right after the first colon past the key: `port:` becomes `port:
    // 5432`, and a comment after it stays where it was.
    std::size_t colon = text.find(':', key_end->input_pos);
    if (colon == std::string::npos) {
      throw YamlError("Cannot locate the profile key '" + std::string(key) + "'");
    }
    state_->edits.push_back({colon + 1, 0, " " + rendered});
    return;
  }
  // An empty mapping has no key to place a new entry before.
  if (first == nullptr) {
    throw YamlError("The profile output is empty");
  }
  fy_token* first_key = fy_node_get_scalar_token(fy_node_pair_key(first));
  const fy_mark* at = first_key ? fy_token_start_mark(first_key) : nullptr;
  if (at == nullptr) {
    throw YamlError("Cannot locate the profile output's first key");
  }
  std::string entry = render_yaml_scalar(Json(std::string(key))) + ": " + rendered;
  if (fy_node_get_style(state_->mapping) == FYNS_FLOW) {
    // In flow style the entry goes before the first key: {a: 1} becomes {k: v, a: 1}.
    state_->edits.push_back({at->input_pos, 0, entry + ", "});
  } else {
    // New first entry at the first key's column; that key moves to the next line.
    // The new line ends as the first key's line does, so a CRLF file stays CRLF throughout.
    std::size_t column = at->input_pos - line_start(text, at->input_pos);
    std::size_t end = text.find('\n', at->input_pos);
    std::string line_break =
        end != std::string::npos && end > 0 && text[end - 1] == '\r' ? "\r\n" : "\n";
    state_->edits.push_back({at->input_pos, 0, entry + line_break + std::string(column, ' ')});
  }
}

std::string YamlMappingEditor::result() const {
  std::string out = state_->text;
  // Edits are applied from the highest offset down, so each replacement leaves the offsets of the
  // remaining edits valid; the sort is stable, and of two inserts at the same offset, the one
  // recorded later ends up first in the text.
  auto edits = state_->edits;
  std::stable_sort(edits.begin(), edits.end(),
                   [](const State::Edit& a, const State::Edit& b) { return a.offset > b.offset; });
  for (const auto& edit : edits) {
    out.replace(edit.offset, edit.length, edit.replacement);
  }
  return out;
}

} // namespace vellumark::project
