#include "project/modify_yaml.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "foundation/atomic_file.hpp"
#include "foundation/base64.hpp"
#include "foundation/error.hpp"
#include "foundation/file_lock.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/utf8.hpp"
#include "foundation/yaml_render.hpp"
#include "foundation/yaml_splice.hpp"
#include "foundation/yaml_tree.hpp"
#include "project/yaml_column_entries.hpp"
#include "project/yaml_compare.hpp"
#include "project/yaml_reindent.hpp"

namespace vellumark::project {

using foundation::column_of;
using foundation::line_end;
using foundation::line_start;
using foundation::newline_at;
using foundation::NO_POS;
using foundation::parse_yaml_tree;
using foundation::plain_scalar_is_text;
using foundation::render_block_entry;
using foundation::render_block_value;
using foundation::render_flow_value;
using foundation::render_text_scalar;
using foundation::RenderedValue;
using foundation::scalar_equals_text;
using foundation::Splice;
using foundation::YamlNode;
namespace {

using foundation::Json;
using foundation::VellumarkError;

// Whether a YAML scalar loads as a value equal to the JSON value (Python equality).
bool loads_equal(const YamlNode& node, const Json& value) {
  if (value.is_string())
    return scalar_equals_text(node, value.as_string());
  if (!node.loads_as_scalar() || node.style != YamlNode::Style::Plain || node.has_tag)
    return false;
  const std::string& v = node.value;
  if (value.is_null())
    return node.empty || v == "~" || v == "null" || v == "Null" || v == "NULL";
  bool is_true = v == "true" || v == "True" || v == "TRUE";
  bool is_false = v == "false" || v == "False" || v == "FALSE";
  if (value.is_bool())
    return value.as_bool() ? is_true : is_false;
  if (value.is_number() && !node.empty && !plain_scalar_is_text(v) && !is_true && !is_false) {
    // JSON's NaN and Infinity are written as YAML's .nan and .inf.
    const double wanted = value.as_double();
    if (v == ".nan" || v == ".NaN" || v == ".NAN")
      return std::isnan(wanted);
    std::string_view body = v;
    const bool negative = !body.empty() && body.front() == '-';
    if (!body.empty() && (body.front() == '-' || body.front() == '+'))
      body.remove_prefix(1);
    if (body == ".inf" || body == ".Inf" || body == ".INF")
      return std::isinf(wanted) && (wanted < 0) == negative;
    try {
      std::size_t used = 0;
      double d = std::stod(v, &used);
      return used == v.size() && d == value.as_double();
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

std::string join_lines(std::string_view newline, const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines)
    out += std::string(newline) + line;
  return out;
}

// Where the comment lines right below `end`'s line end, counting those that stand at `indent`
// or deeper: they trail the collection above them, so new entries go below them. A blank line
// ends the run: what follows it is no longer part of the collection.
std::size_t past_trailing_comments(std::string_view text, std::size_t end, std::size_t indent) {
  std::size_t kept = end;
  std::size_t pos = end;
  if (end == 0 || text[end - 1] != '\n') {
    pos = text.find('\n', end);
    if (pos == std::string_view::npos)
      return end;
    ++pos;
  }
  while (pos < text.size()) {
    const std::size_t stop = line_end(text, pos);
    const std::size_t first = text.find_first_not_of(' ', pos);
    if (first >= stop || text[first] != '#' || first - pos < indent)
      break;
    kept = stop;
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos)
      break;
    pos = nl + 1;
  }
  return kept;
}

// New lines below the line where a node's text ends (a block scalar that keeps its trailing
// blank lines ends after them) and below the comments that trail it at `indent` or deeper.
Splice after_node(std::string_view text, std::size_t end, std::size_t indent,
                  const std::vector<std::string>& lines) {
  end = past_trailing_comments(text, end, indent);
  std::size_t at = end;
  if (end == 0 || text[end - 1] != '\n') {
    std::size_t nl = text.find('\n', end);
    // The last line has no line break: the new lines go after one.
    if (nl == std::string_view::npos) {
      return {text.size(), text.size(), join_lines(newline_at(text, 0), lines)};
    }
    at = nl + 1;
  }
  const std::string_view newline = at >= 2 && text[at - 2] == '\r' ? "\r\n" : "\n";
  std::string added;
  for (const auto& line : lines)
    added += line + std::string(newline);
  return {at, at, added};
}

// A line that opens a literal block: "|", "|-" or "|+" at its end, alone or after ": " or "- ".
bool ends_in_literal_header(std::string_view line) {
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  if (line.ends_with('-') || line.ends_with('+'))
    line.remove_suffix(1);
  if (!line.ends_with('|'))
    return false;
  line.remove_suffix(1);
  return line.empty() || line.ends_with(": ") || line.ends_with("- ");
}

// Comment lines right after spliced text that ends in a literal block, indented deeper than the
// line where the splice starts, would become part of that block: they move out to that line's
// indentation (comments may stand at any indentation).
void keep_comments_out_of_block(std::string& text, std::size_t from, std::size_t end) {
  bool literal = false;
  std::size_t header_indent = 0;
  for (std::size_t pos = line_start(text, from); pos < end;) {
    std::size_t nl = text.find('\n', pos);
    std::size_t stop = nl == std::string::npos || nl > end ? end : nl;
    std::string_view line(text.data() + pos, stop - pos);
    const std::size_t indent = line.find_first_not_of(' ');
    if (ends_in_literal_header(line)) {
      literal = true;
      header_indent = indent;
    } else if (indent != std::string_view::npos && line[indent] != '\r' &&
               indent <= header_indent) {
      literal = false; // the block ended before the spliced text did
    }
    if (nl == std::string::npos)
      break;
    pos = nl + 1;
  }
  if (!literal)
    return;
  const std::size_t start = line_start(text, from);
  const std::size_t limit = text.find_first_not_of(' ', start) - start;
  std::size_t pos = end < text.size() && text[end - 1] != '\n' ? text.find('\n', end) : end;
  if (pos == std::string::npos)
    return;
  if (pos != end)
    ++pos;
  while (pos < text.size()) {
    std::size_t first = text.find_first_not_of(' ', pos);
    if (first == std::string::npos)
      return;
    if (text[first] == '\n' || text[first] == '\r') {
      pos = text.find('\n', first) + 1;
      continue;
    }
    if (text[first] != '#')
      return;
    if (first - pos > limit)
      text.erase(pos + limit, first - pos - limit);
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos)
      return;
    pos = nl + 1;
  }
}

std::string splice_text(std::string_view text, const Splice& s) {
  std::string out = foundation::apply_splices(text, {s});
  keep_comments_out_of_block(out, s.from, s.from + s.text.size());
  return out;
}

// New pairs of a block mapping go below its last line, at its keys' column.
Splice add_block_pair(std::string_view text, const YamlNode& map, std::string_view key,
                      const Json& value) {
  std::vector<std::string> lines;
  render_block_entry(lines, column_of(text, map.start), std::string(key) + ":", value);
  return after_node(text, map.end, column_of(text, map.start), lines);
}

Splice add_flow_item(const YamlNode& flow, std::string text) {
  std::size_t close = flow.end - 1;
  return {close, close, (flow.items.empty() ? "" : ", ") + text};
}

// Sets `key` of `map` to `value`: in place when present, else after the last pair.
Splice set_pair(std::string_view text, const YamlNode& map, std::string_view key,
                const Json& value) {
  if (!map.is_mapping())
    throw VellumarkError("expected a mapping to hold '" + std::string(key) + "'");
  const std::string rendered_key = render_text_scalar(key);
  for (std::size_t i = 0; i < map.pair_count(); ++i) {
    if (!scalar_equals_text(map.key(i), key))
      continue;
    const YamlNode& old = map.val(i);
    if (!map.is_block())
      return {old.start, old.end, render_flow_value(value)};
    const std::size_t indent = column_of(text, map.key(i).start);
    RenderedValue fresh = render_block_value(value, indent);
    std::size_t colon = text.find(':', map.key(i).end);
    std::size_t from = colon + 1;
    std::size_t to = old.empty ? from : old.end;
    // What stays on the key's line after the value (a comment) moves up beside the new header,
    // so that it never ends up inside a block of text; a block header's own comment as well.
    std::string trailing;
    std::size_t first_line_end = line_end(text, from);
    if (!old.empty && old.start >= first_line_end) {
      // The value starts below its key: the key line's own comment stays on it.
      trailing = std::string(text.substr(from, first_line_end - from));
    }
    if (!old.empty &&
        (old.style == YamlNode::Style::Literal || old.style == YamlNode::Style::Folded)) {
      std::size_t p = old.start + 1;
      while (p < first_line_end &&
             std::string_view("+-0123456789").find(text[p]) != std::string_view::npos)
        ++p;
      if (text.find('#', p) < first_line_end)
        trailing = std::string(text.substr(p, first_line_end - p));
    } else if (old.empty || line_end(text, old.end) == first_line_end || !fresh.lines.empty()) {
      // Also what follows a value of several lines on its last line, when new lines follow.
      std::size_t after = line_end(text, to);
      trailing += std::string(text.substr(to, after - to));
      to = after;
    }
    std::string head = fresh.inline_text.empty() ? "" : " " + fresh.inline_text;
    if (!old.empty && old.start < first_line_end && !fresh.inline_text.empty()) {
      // Keep the spacing between ':' and the value as it was.
      from = old.start;
      head = fresh.inline_text;
    }
    return {from, to, head + trailing + join_lines(newline_at(text, from), fresh.lines)};
  }
  if (map.is_block())
    return add_block_pair(text, map, rendered_key, value);
  return add_flow_item(map, rendered_key + ": " + render_flow_value(value));
}

// Appends an entry to a sequence: below its last item in block style, or inside its brackets.
Splice append_item(std::string_view text, const YamlNode& seq, const YamlNode& key_node,
                   const Json& entry) {
  if (seq.is_block()) {
    std::vector<std::string> lines;
    render_block_entry(lines, column_of(text, seq.items.front().dash), "-", entry);
    return after_node(text, seq.end, column_of(text, seq.items.front().dash), lines);
  }
  if (!seq.items.empty())
    return add_flow_item(seq, render_flow_value(entry));
  // "[]": becomes a block sequence under its key.
  std::vector<std::string> lines;
  render_block_entry(lines, column_of(text, key_node.start) + 2, "-", entry);
  std::size_t colon = text.find(':', key_node.end);
  // What followed "[]" on its line (a comment) stays on the key's line, above the new items.
  const std::size_t rest = line_end(text, seq.end);
  return {colon + 1, rest,
          std::string(text.substr(seq.end, rest - seq.end)) +
              join_lines(newline_at(text, colon), lines)};
}

// The first alias after `value` that refers to the anchor `value` defines, with whether it sits
// in a flow collection; none when the name is defined again before any alias uses it.
struct AliasSite {
  const YamlNode* alias = nullptr;
  bool in_flow = false;
};

bool find_alias(const YamlNode& node, const YamlNode& value, bool in_flow, AliasSite& site,
                bool& stop) {
  if (&node != &value && node.start >= value.end && node.anchor == value.anchor) {
    stop = true;
    if (node.kind == YamlNode::Kind::Alias) {
      site = {&node, in_flow};
      return true;
    }
    return false;
  }
  for (const auto& child : node.items) {
    if (find_alias(child, value, in_flow || node.style == YamlNode::Style::Flow, site, stop) ||
        stop)
      return site.alias != nullptr;
  }
  return false;
}

// A value about to be replaced that other entries share through its anchor: its text moves to
// the first alias, which becomes the anchor's new home, so that those entries keep what they
// said. Returns the text unchanged when nothing refers to the value.
std::string keep_shared_value(std::string text, const YamlNode& root, const YamlNode* value) {
  if (value == nullptr || value->anchor.empty() || value->kind == YamlNode::Kind::Alias ||
      value->anchor_start == NO_POS)
    return text;
  AliasSite site;
  bool stop = false;
  if (!find_alias(root, *value, false, site, stop))
    return text;
  const std::string_view old_text =
      std::string_view(text).substr(value->start, value->end - value->start);
  const bool one_line = value->is_scalar() && old_text.find('\n') == std::string_view::npos &&
                        value->style != YamlNode::Style::Literal &&
                        value->style != YamlNode::Style::Folded && !value->empty;
  const bool fits_flow = !site.in_flow || value->style != YamlNode::Style::Plain ||
                         old_text.find_first_of(",[]{}") == std::string_view::npos;
  if (!one_line || !fits_flow) {
    throw VellumarkError("the value to replace is shared through the anchor '&" + value->anchor +
                         "' with other entries; the file was left unchanged");
  }
  std::string moved = "&" + value->anchor + " " + std::string(old_text);
  // The later position first, so that the earlier one stays valid.
  text.replace(site.alias->start, site.alias->end - site.alias->start, moved);
  text.erase(value->anchor_start, value->start - value->anchor_start);
  return text;
}

// An aliased column entry that gets its own description becomes a mapping that merges the
// shared one, so that the other users of the anchor keep what they load.
Splice alias_to_merge(const YamlNode& alias, bool block) {
  std::string merge = "<<: *" + alias.anchor;
  return {alias.start, alias.end, block ? merge : "{" + merge + "}"};
}

struct Located {
  YamlNode root;
  const YamlNode* models_key = nullptr;
  const YamlNode* models = nullptr;
};

Located locate_models(std::string_view text) {
  Located at;
  at.root = parse_yaml_tree(text);
  if (!at.root.is_mapping()) {
    throw VellumarkError("the properties file holds no mapping with a 'models' key");
  }
  for (std::size_t i = 0; i < at.root.pair_count(); ++i) {
    if (scalar_equals_text(at.root.key(i), "models")) {
      at.models_key = &at.root.key(i);
      at.models = &at.root.val(i);
      break;
    }
  }
  if (at.models == nullptr)
    throw VellumarkError("the properties file has no 'models' key");
  if (!at.models->is_sequence())
    throw VellumarkError("'models' is not a sequence");
  for (const auto& entry : at.models->items) {
    if (!entry.is_mapping())
      throw VellumarkError("a model entry is not a mapping");
    if (entry.find("name") == nullptr)
      throw VellumarkError("a model entry has no 'name'");
  }
  return at;
}

const YamlNode* key_of(const YamlNode& map, std::string_view key) {
  for (std::size_t i = 0; i < map.pair_count(); ++i) {
    if (scalar_equals_text(map.key(i), key))
      return &map.key(i);
  }
  return nullptr;
}

// Whether the node loads as the JSON value: the check that an edit wrote what it meant to.
bool reads_back_as(const YamlNode* node, const Json& value) {
  if (node == nullptr)
    return false;
  if (value.is_object()) {
    if (!node->is_mapping() || node->pair_count() != value.as_object().size())
      return false;
    for (const auto& [k, member] : value.as_object()) {
      if (!reads_back_as(node->find(k), member))
        return false;
    }
    return true;
  }
  if (value.is_array()) {
    if (!node->is_sequence() || node->items.size() != value.as_array().size())
      return false;
    for (std::size_t i = 0; i < node->items.size(); ++i) {
      if (!reads_back_as(&node->items[i], value.as_array()[i]))
        return false;
    }
    return true;
  }
  if (value.is_string() && node->empty)
    return false;
  return loads_equal(*node, value);
}

// The first model entry whose name loads as `name` (a name may be any JSON value).
const YamlNode* find_model(const YamlNode& models, const Json& name) {
  for (const auto& entry : models.items) {
    if (reads_back_as(entry.find("name"), name))
      return &entry;
  }
  return nullptr;
}

// The model entry that the edit works on; it exists once the entry has been added.
const YamlNode& edited_model(const YamlNode& models, const Json& name) {
  const YamlNode* model = find_model(models, name);
  if (model == nullptr) {
    throw VellumarkError("the model entry cannot be written so that its name reads back as "
                         "requested; the file was left unchanged");
  }
  return *model;
}

// The column entry whose name, as loaded (through an alias or a merge key), is `name`: the
// last one, because dbt keeps the last entry of a name and a change to an earlier one would
// never reach its docs.
const YamlNode* column_dbt_reads(const YamlNode& root, const YamlNode& model,
                                 std::string_view name) {
  const YamlNode* columns = model.find("columns");
  if (columns == nullptr || !columns->is_sequence())
    return nullptr;
  for (auto entry = columns->items.rbegin(); entry != columns->items.rend(); ++entry) {
    const YamlNode* n = loaded_value(root, *entry, "name");
    if (n != nullptr && scalar_equals_text(*n, name))
      return &*entry;
  }
  return nullptr;
}

void verify(std::string_view text, const Json& modifications) {
  Located at = locate_models(text);
  const YamlNode* model = find_model(*at.models, modifications.at("modelName"));
  bool ok = model != nullptr;
  if (const Json* description = modifications.find("description"); ok && description != nullptr) {
    ok = reads_back_as(model->find("description"), *description);
  }
  for (const auto& [column, description] : modifications.at("changes").as_object()) {
    if (!ok)
      break;
    const YamlNode* entry = column_dbt_reads(at.root, *model, column);
    ok = entry != nullptr &&
         reads_back_as(loaded_value(at.root, *entry, "description"), description);
  }
  if (!ok) {
    throw VellumarkError("the edited properties file would not read back as the requested "
                         "descriptions; the file was left unchanged");
  }
}

EditScope edit_scope(const Located& at, const Json& modifications) {
  EditScope scope;
  scope.models_key = static_cast<std::size_t>((at.models_key - &at.root.items.front()) / 2);
  const YamlNode* model = find_model(*at.models, modifications.at("modelName"));
  if (model != nullptr)
    scope.model_index = static_cast<std::size_t>(model - &at.models->items.front());
  scope.description = modifications.contains("description");
  const auto& changes = modifications.at("changes").as_object();
  scope.columns = !changes.empty();
  const YamlNode* columns = model != nullptr ? model->find("columns") : nullptr;
  for (const auto& [column, description] : changes) {
    const YamlNode* entry = model != nullptr ? column_dbt_reads(at.root, *model, column) : nullptr;
    if (entry != nullptr && columns != nullptr)
      scope.column_indexes.push_back(static_cast<std::size_t>(entry - &columns->items.front()));
  }
  return scope;
}

} // namespace

Json decode_modifications(const std::optional<std::string>& modifications_data) {
  if (!modifications_data)
    throw VellumarkError("no modifications given: use --data or --file");
  std::string bytes = foundation::base64_decode(*modifications_data);
  if (!foundation::is_valid_utf8(bytes))
    throw VellumarkError("the modifications are not UTF-8 text");
  Json record = foundation::parse_json(bytes);
  if (!record.is_object())
    throw VellumarkError("the modifications are not a JSON object");
  if (!record.contains("modelName"))
    throw VellumarkError("the modifications lack 'modelName'");
  const Json* changes = record.find("changes");
  if (changes == nullptr)
    throw VellumarkError("the modifications lack 'changes'");
  if (!changes->is_object())
    throw VellumarkError("'changes' is not an object");
  return record;
}

std::string apply_modifications(std::string_view yaml_text, const Json& modifications) {
  const Json& model_name = modifications.at("modelName");
  std::string text;
  {
    Located first = locate_models(yaml_text);
    text = reindent_yaml(yaml_text, first.root);
    if (!same_meaning(first.root, parse_yaml_tree(text)))
      throw VellumarkError("the properties file cannot be re-indented without changing what it "
                           "says; the file was left unchanged");
  }
  const std::string reindented = text;
  // One edit at a time, each on a fresh parse, so every position is exact.
  {
    Located at = locate_models(text);
    if (find_model(*at.models, model_name) == nullptr) {
      Json entry = Json::object({{"name", model_name}});
      text = splice_text(text, append_item(text, *at.models, *at.models_key, entry));
    }
  }
  if (const Json* description = modifications.find("description")) {
    {
      Located at = locate_models(text);
      text = keep_shared_value(text, at.root,
                               edited_model(*at.models, model_name).find("description"));
    }
    Located at = locate_models(text);
    text = splice_text(
        text, set_pair(text, edited_model(*at.models, model_name), "description", *description));
  }
  for (const auto& [column, description] : modifications.at("changes").as_object()) {
    {
      Located at = locate_models(text);
      const YamlNode& model = edited_model(*at.models, model_name);
      const YamlNode* columns = model.find("columns");
      if (columns == nullptr) {
        Json entry = Json::object({{"name", column}, {"description", description}});
        text = splice_text(text, set_pair(text, model, "columns", Json::array({entry})));
        continue;
      }
      if (!columns->is_sequence())
        throw VellumarkError("'columns' of the model is not a sequence");
      for (const auto& entry : columns->items) {
        if (!loads_as_mapping(at.root, entry))
          throw VellumarkError("a column entry is not a mapping");
      }
      const YamlNode* match = column_dbt_reads(at.root, model, column);
      if (match == nullptr) {
        Json entry = Json::object({{"name", column}, {"description", description}});
        text = splice_text(text, append_item(text, *columns, *key_of(model, "columns"), entry));
        continue;
      }
      if (match->kind == YamlNode::Kind::Alias) {
        text = splice_text(text, alias_to_merge(*match, columns->is_block()));
      } else {
        if (const std::string anchor = anchor_shared_by_others(at.root, *match); !anchor.empty()) {
          throw VellumarkError("the column entry '" + column + "' is shared through the anchor '&" +
                               anchor +
                               "' with other entries that would change too; the file "
                               "was left unchanged");
        }
        text = keep_shared_value(text, at.root, match->find("description"));
      }
    }
    Located at = locate_models(text);
    const YamlNode* match = column_dbt_reads(at.root, edited_model(*at.models, model_name), column);
    if (match == nullptr)
      throw VellumarkError("the column entry '" + column + "' was lost while editing");
    text = splice_text(text, set_pair(text, *match, "description", description));
  }
  verify(text, modifications);
  {
    // Everything the record does not name must load as it did.
    Located before = locate_models(reindented);
    Located after = locate_models(text);
    if (!differs_only_within(before.root, after.root, edit_scope(before, modifications))) {
      throw VellumarkError("the edit would change parts of the properties file that it does not "
                           "name; the file was left unchanged");
    }
  }
  return text;
}

void modify_yaml(const std::string& yaml_file_path,
                 const std::optional<std::string>& modifications_data) {
  Json modifications = decode_modifications(modifications_data);
  // Concurrent edits of one file take turns, each reading what the one before wrote.
  foundation::FileEditLock lock(yaml_file_path);
  std::string original = foundation::read_file(yaml_file_path);
  std::string edited = apply_modifications(original, modifications);
  foundation::rewrite_file(yaml_file_path, edited);
}

} // namespace vellumark::project
