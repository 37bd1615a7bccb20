/*
 * Turns YAML text into a Json value. require_utf8 refuses non-UTF-8 input, parse_yaml_tree builds
 * a node tree of the first document, and Loader walks that tree twice: first to bind each alias to
 * its anchor, then to convert nodes to Json with core-schema typing of plain scalars, merge keys
 * and a duplicate-key check. Alias expansion is counted against node and byte limits, and
 * recursion against a depth limit. Syntax errors from the tree builder come back as YamlError, and
 * in_file puts a file name into such messages.
 */
#include "foundation/yaml_load.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "foundation/ascii.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/utf8.hpp"
#include "foundation/yaml_splice.hpp"
#include "foundation/yaml_tree.hpp"

namespace vellumark::foundation {
namespace {

constexpr int MAX_DEPTH = 512;
// Each level of aliases can multiply the one below it, so a small file could expand past any
// memory: what aliases add to the loaded value is bounded.
constexpr std::size_t MAX_ALIAS_NODES = 250'000;
// 32 MiB of scalar bytes, counted only for nodes reached through an alias.
constexpr std::size_t MAX_ALIAS_BYTES = 32u << 20;

// YAML 1.2 core schema for plain scalars.
Json plain_scalar(const std::string& text) {
  // Empty plain text, such as a key with no value, loads as null.
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return Json();
  }
  if (text == "true" || text == "True" || text == "TRUE") {
    return Json(true);
  }
  if (text == "false" || text == "False" || text == "FALSE") {
    return Json(false);
  }
  // stoll throws out_of_range past 64 bits, and the catch below keeps such text as a string. Octal
  // and hex drop their two-character prefix and parse in base 8 or 16, e.g. 0x1F parses "1F" as
  // 31.
  try {
    if (is_core_int(text)) {
      return Json(static_cast<std::int64_t>(std::stoll(text)));
    }
    if (is_core_octal(text)) {
      return Json(static_cast<std::int64_t>(std::stoll(text.substr(2), nullptr, 8)));
    }
    if (is_core_hex(text)) {
      return Json(static_cast<std::int64_t>(std::stoll(text.substr(2), nullptr, 16)));
    }
  } catch (const std::out_of_range&) {
    return Json(text); // beyond 64 bits: kept as written
  }
  if (is_core_float(text)) {
    return Json(std::stod(text));
  }
  // Compared after lowering, so any letter case of .inf, +.inf, -.inf or .nan matches; anything
  // else stays a string.
  const std::string lower = to_ascii_lower(text);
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

std::string position(std::string_view text, std::size_t pos) {
  std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + pos, '\n'));
  return "line " + std::to_string(line + 1) + ", column " +
         std::to_string(column_of(text, pos) + 1);
}

// anchors_ maps an anchor name to its latest defining node during the first pass, targets_ maps
// each alias node to its target, and the counters bound expansion. None of this state is reset, so
// parse_yaml builds a fresh Loader for each text.
class Loader {
public:
  explicit Loader(std::string_view text) : text_(text) {}

  Json load(const YamlNode& root) {
    // Binding must finish before conversion, because to_json looks aliases up only in targets_. An
    // alias that comes before its anchor is never bound, and to_json reports it as unknown.
    link_aliases(root, 0);
    return to_json(&root, 0);
  }

private:
  // An alias refers to the latest node before it that defines its anchor.
  void link_aliases(const YamlNode& node, int depth) {
    if (depth > MAX_DEPTH) {
      throw YamlError("Invalid YAML: nesting too deep");
    }
    // An unmatched alias is simply left out of targets_; it fails only if to_json reaches it.
    if (node.kind == YamlNode::Kind::Alias) {
      auto it = anchors_.find(node.anchor);
      if (it != anchors_.end()) {
        targets_[&node] = it->second;
      }
      return;
    }
    for (const auto& item : node.items) {
      link_aliases(item, depth + 1);
    }
    // The anchor is registered only after its children are walked, so an alias inside a node
    // cannot lead back into that node; it gets an earlier node of that name or none.
    if (!node.anchor.empty()) {
      anchors_[node.anchor] = &node;
    }
  }

  // One lookup suffices: targets are never aliases, because anchors_ is filled only from non-alias
  // nodes.
  const YamlNode* resolve(const YamlNode* node) const {
    if (node->kind != YamlNode::Kind::Alias) {
      return node;
    }
    auto it = targets_.find(node);
    if (it == targets_.end()) {
      throw YamlError("Invalid YAML: unknown alias *" + node->anchor);
    }
    return it->second;
  }

  // A key that loads as text is used as is; any other key uses its JSON form, e.g. key 1 becomes
  // "1" and key true becomes "true".
  std::string key_text(const YamlNode* key, int depth) {
    Json value = to_json(key, depth + 1);
    return value.is_string() ? value.str() : dumps(value);
  }

  // Counts what a node adds while it is being expanded through an alias.
  class Expansion {
  public:
    // alias_depth_ stays above zero while a node reached through an alias, and everything nested
    // under it, is being converted, so count_expanded counts only those nodes.
    Expansion(Loader& loader, bool through_alias) : loader_(loader), counted_(through_alias) {
      loader_.alias_depth_ += counted_ ? 1 : 0;
    }
    ~Expansion() { loader_.alias_depth_ -= counted_ ? 1 : 0; }
    Expansion(const Expansion&) = delete;
    Expansion& operator=(const Expansion&) = delete;

  private:
    Loader& loader_;
    bool counted_;
  };

  // A node counts again each time another alias expands it; that repeated counting is what bounds
  // the multiplying effect of nested aliases.
  void count_expanded(const YamlNode* node) {
    if (alias_depth_ == 0) {
      return;
    }
    ++alias_nodes_;
    alias_bytes_ += node->value.size();
    if (alias_nodes_ > MAX_ALIAS_NODES || alias_bytes_ > MAX_ALIAS_BYTES) {
      throw YamlError("Invalid YAML: aliases expand to more than " +
                      std::to_string(MAX_ALIAS_NODES) + " nodes or " +
                      std::to_string(MAX_ALIAS_BYTES >> 20) + " MiB");
    }
  }

  // A mapping source adds only the keys the target lacks, so explicit keys win. A sequence source
  // merges item by item, so earlier items win over later ones. Other kinds add nothing.
  void merge_into(Json& target, const YamlNode* source, int depth) {
    const YamlNode* given = source;
    source = resolve(source);
    Expansion expansion(*this, source != given);
    if (source->is_mapping()) {
      // The source is converted whole before copying, so a duplicate key inside it still throws.
      Json merged = to_json(source, depth + 1);
      for (auto& [key, value] : merged.as_object()) {
        if (!target.contains(key)) {
          target.set(key, value);
        }
      }
    } else if (source->is_sequence()) {
      for (const auto& item : source->items) {
        merge_into(target, &item, depth + 1);
      }
    }
  }

  Json to_json(const YamlNode* node, int depth) {
    if (depth > MAX_DEPTH) {
      throw YamlError("Invalid YAML: nesting too deep");
    }
    const YamlNode* given = node;
    node = resolve(node);
    Expansion expansion(*this, node != given);
    count_expanded(node);
    // Only plain scalars without a str tag are typed by plain_scalar; a quoted or block scalar
    // stays its exact text, e.g. '123' is the string "123".
    if (node->is_scalar()) {
      if (node->tag == "tag:yaml.org,2002:str" || node->tag == "!!str" ||
          node->style != YamlNode::Style::Plain) {
        return Json(node->value);
      }
      return plain_scalar(node->value);
    }
    if (node->is_sequence()) {
      Json list = Json::array();
      for (const auto& item : node->items) {
        list.push_back(to_json(&item, depth + 1));
      }
      return list;
    }
    Json object = Json::object();
    std::vector<const YamlNode*> merges;
    for (std::size_t i = 0; i < node->pair_count(); ++i) {
      const YamlNode& key = node->key(i);
      // Only a plain << key is a merge, so a quoted "<<" stays an ordinary key. Merges are applied
      // after all explicit pairs, so those pairs win wherever << appears.
      if (key.is_scalar() && key.style == YamlNode::Style::Plain && key.value == "<<") {
        merges.push_back(&node->val(i));
        continue;
      }
      std::string name = key_text(&key, depth);
      // Keys are compared after conversion to text, so a plain 1 and a quoted "1" collide.
      if (object.contains(name)) {
        throw YamlError("Invalid YAML: " + position(text_, key.start) + ": duplicate key");
      }
      object.set(name, to_json(&node->val(i), depth + 1));
    }
    for (const YamlNode* merge : merges) {
      merge_into(object, merge, depth);
    }
    return object;
  }

  std::string_view text_;
  std::map<std::string, const YamlNode*, std::less<>> anchors_;
  std::map<const YamlNode*, const YamlNode*> targets_;
  int alias_depth_ = 0;
  std::size_t alias_nodes_ = 0;
  std::size_t alias_bytes_ = 0;
};

// dbt decodes its YAML files as UTF-8 before parsing them; a parser fed other bytes would
// report something about the bytes that has nothing to do with the real cause.
void require_utf8(std::string_view text) {
  // Reading past the end yields 0x100, which equals no byte tested below, so short texts need no
  // separate length checks.
  const auto byte = [&text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0x100u;
  };
  // UTF-32 byte order marks in either order. They are checked before UTF-16 because FF FE 00 00
  // also begins with the UTF-16 little-endian mark.
  const bool utf32 = (byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF) ||
                     (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0);
  if (utf32) {
    throw YamlError("Invalid YAML: the text is UTF-32; it must be UTF-8");
  }
  // A byte order mark, or ASCII text with every other byte zero.
  const bool utf16 = (byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF) ||
                     (text.size() >= 2 && (byte(0) == 0) != (byte(1) == 0));
  // E.g. "a\0" has exactly one zero among its first two bytes, so it counts as UTF-16 without a
  // mark.
  if (utf16) {
    throw YamlError("Invalid YAML: the text is UTF-16; it must be UTF-8");
  }
  // The strict check reports the offset of the first bad byte.
  if (std::size_t bad = invalid_utf8_offset(text); bad != std::string_view::npos) {
    throw YamlError("Invalid YAML: byte " + std::to_string(bad) + " is not UTF-8");
  }
}

} // namespace

namespace {

// E.g. "Invalid YAML: nesting too deep" in a.yml becomes "Invalid YAML in a.yml: nesting too
// deep"; a message without the prefix gets the whole prefix and ": " put before it.
std::string in_file(std::string_view message, const std::string& file) {
  constexpr std::string_view PREFIX = "Invalid YAML";
  if (!message.starts_with(PREFIX)) {
    return "Invalid YAML in " + file + ": " + std::string(message);
  }
  message.remove_prefix(PREFIX.size());
  return "Invalid YAML in " + file + std::string(message);
}

} // namespace

YamlError::YamlError(const YamlError& error, const std::string& file)
    : VellumarkError(in_file(error.what(), file)) {}

Json parse_yaml(std::string_view text) {
  // Encoding is checked first, so a wrongly encoded file is reported as such rather than as a
  // syntax error.
  require_utf8(text);
  try {
    return Loader(text).load(parse_yaml_tree(text, YamlDocuments::First));
  } catch (const YamlSyntaxError& error) {
    // An empty detail leaves the bare "Invalid YAML".
    throw YamlError("Invalid YAML" + (error.detail().empty() ? "" : ": " + error.detail()));
  }
}

} // namespace vellumark::foundation
