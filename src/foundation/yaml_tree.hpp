// A YAML document as a tree of nodes that remember where their text sits in the source, so
// that an edit can replace or insert exact byte ranges and leave every other byte alone.
#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::foundation {

class YamlSyntaxError : public std::runtime_error {
public:
  YamlSyntaxError(const std::string& message, const std::string& detail)
      : std::runtime_error(message), detail_(detail) {}
  // What is wrong and where ("line 3, column 1: ..."), without the leading "invalid YAML".
  const std::string& detail() const { return detail_; }

private:
  std::string detail_;
};

inline constexpr std::size_t NO_POS = static_cast<std::size_t>(-1);

struct YamlNode {
  enum class Kind { Scalar, Mapping, Sequence, Alias };
  enum class Style { Plain, SingleQuoted, DoubleQuoted, Literal, Folded, Block, Flow };

  Kind kind = Kind::Scalar;
  Style style = Style::Plain;
  // Scalar content, as loaded; an alias of a scalar carries its anchored scalar's content, tag,
  // emptiness and whether it is plain, so that it compares as what it loads as.
  std::string value;
  bool alias_of_scalar = false;
  // The anchor the node defines ("&name"), or for an alias the one it refers to ("*name").
  std::string anchor;
  std::size_t anchor_start = NO_POS; // the '&' of a defined anchor
  bool has_tag = false;              // an explicit tag (then a plain scalar is not resolved)
  std::string tag;                   // the tag's text as libfyaml reports it
  bool empty = false;                // an implicit empty scalar: no text at all
  std::size_t start = 0;     // first byte of the node (quote, block indicator, '{', first key)
  std::size_t end = 0;       // one past the last byte of the node's text (trailing blanks excluded)
  std::size_t dash = NO_POS; // block sequence items: the '-' that introduces the item
  std::vector<YamlNode> items; // mapping: key, value, key, value...; sequence: its items

  bool is_mapping() const { return kind == Kind::Mapping; }
  bool is_sequence() const { return kind == Kind::Sequence; }
  bool is_scalar() const { return kind == Kind::Scalar; }
  bool loads_as_scalar() const { return is_scalar() || alias_of_scalar; }
  bool is_block() const { return style == Style::Block; }
  std::size_t pair_count() const { return items.size() / 2; }
  const YamlNode& key(std::size_t i) const { return items[2 * i]; }
  const YamlNode& val(std::size_t i) const { return items[2 * i + 1]; }

  // Mapping lookup by a key that loads as the given text; nullptr when absent.
  const YamlNode* find(std::string_view text_key) const;
};

enum class YamlDocuments {
  One,   // a second document is an error
  First, // what follows the first document is not read
};

// Parses one YAML document (YAML 1.2). An empty stream gives an empty plain scalar. Throws
// YamlSyntaxError for invalid YAML and, with YamlDocuments::One, for more than one document.
YamlNode parse_yaml_tree(std::string_view text, YamlDocuments documents = YamlDocuments::One);

// The number forms of YAML 1.2's core schema, matched by plain loops: a regular expression
// engine recurses once per character, and scalars can be as long as the file.
bool is_core_int(std::string_view s);   // [-+]?[0-9]+
bool is_core_octal(std::string_view s); // 0o[0-7]+
bool is_core_hex(std::string_view s);   // 0x[0-9a-fA-F]+
bool is_core_float(std::string_view s); // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?

// True when a plain scalar loads as text (not null, a boolean or a number) under YAML 1.2.
bool plain_scalar_is_text(std::string_view value);

// True when the node loads as the text `text`.
bool scalar_equals_text(const YamlNode& node, std::string_view text);

} // namespace vellumark::foundation
