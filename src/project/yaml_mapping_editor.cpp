#include "project/yaml_mapping_editor.hpp"

#include "foundation/yaml_render.hpp"

namespace vellumark::project {

using foundation::Json;
using foundation::YamlNode;

namespace {

// The latest node before `alias` that defines its anchor, as a YAML reader resolves it.
const YamlNode* anchored_before(const YamlNode& root, const YamlNode& alias) {
  const YamlNode* found = nullptr;
  std::vector<const YamlNode*> stack = {&root};
  while (!stack.empty()) {
    const YamlNode* node = stack.back();
    stack.pop_back();
    if (node->kind != YamlNode::Kind::Alias && node->anchor == alias.anchor &&
        node->start < alias.start && (found == nullptr || node->start >= found->start)) {
      found = node;
    }
    for (auto it = node->items.rbegin(); it != node->items.rend(); ++it) {
      stack.push_back(&*it);
    }
  }
  if (found == nullptr) {
    throw YamlError("Invalid YAML: unknown alias *" + alias.anchor);
  }
  return found;
}

const YamlNode* resolve(const YamlNode& root, const YamlNode* node) {
  return node->kind == YamlNode::Kind::Alias ? anchored_before(root, *node) : node;
}

bool is_key(const YamlNode& key, std::string_view name) {
  return key.loads_as_scalar() && key.value == name;
}

} // namespace

YamlMappingEditor::YamlMappingEditor(std::string text, const std::vector<std::string>& path)
    : text_(std::move(text)) {
  // Reading the whole text first reports what a reader of it would (duplicate keys, unknown
  // aliases) before any edit.
  foundation::parse_yaml(text_);
  root_ = foundation::parse_yaml_tree(text_, foundation::YamlDocuments::First);
  const YamlNode* node = &root_;
  for (const auto& key : path) {
    const YamlNode* resolved = resolve(root_, node);
    if (!resolved->is_mapping()) {
      throw YamlKeyError("'" + key + "'");
    }
    const YamlNode* found = nullptr;
    for (std::size_t i = 0; i < resolved->pair_count(); ++i) {
      if (is_key(*resolve(root_, &resolved->key(i)), key)) {
        found = &resolved->val(i);
      }
    }
    if (found == nullptr) {
      throw YamlKeyError("'" + key + "'");
    }
    node = found;
  }
  if (node->kind == YamlNode::Kind::Alias) {
    throw YamlError("The profile output is an alias of another one and cannot be patched alone");
  }
  if (!node->is_mapping()) {
    throw YamlError("The profile output is no mapping");
  }
  mapping_ = node;
}

bool YamlMappingEditor::has_key(std::string_view key) const {
  for (std::size_t i = 0; i < mapping_->pair_count(); ++i) {
    if (mapping_->key(i).is_scalar() && mapping_->key(i).value == key) {
      return true;
    }
  }
  return false;
}

void YamlMappingEditor::set(std::string_view key, const Json& value) {
  const std::string rendered = foundation::render_yaml_scalar(value, true);
  for (std::size_t i = 0; i < mapping_->pair_count(); ++i) {
    const YamlNode& k = mapping_->key(i);
    if (!k.is_scalar() || k.value != key) {
      continue;
    }
    const YamlNode& v = mapping_->val(i);
    if (v.kind == YamlNode::Kind::Alias || v.style == YamlNode::Style::Literal ||
        v.style == YamlNode::Style::Folded) {
      throw YamlError("The profile value of '" + std::string(key) +
                      "' is a block scalar or alias and cannot be patched in place");
    }
    if (!v.is_scalar()) {
      throw YamlError("The profile value of '" + std::string(key) + "' is no scalar");
    }
    if (!v.empty) {
      // A quoted scalar's range holds its quotes: they are replaced too.
      edits_.push_back({v.start, v.end, rendered});
      return;
    }
    // An empty value ("key:"): the value goes right after the colon.
    std::size_t colon = text_.find(':', k.end);
    if (colon == std::string::npos) {
      throw YamlError("Cannot locate the profile key '" + std::string(key) + "'");
    }
    edits_.push_back({colon + 1, colon + 1, " " + rendered});
    return;
  }
  if (mapping_->pair_count() == 0) {
    throw YamlError("The profile output is empty");
  }
  const std::size_t at = mapping_->key(0).start;
  std::string entry = foundation::render_yaml_scalar(Json(std::string(key))) + ": " + rendered;
  if (mapping_->style == YamlNode::Style::Flow) {
    edits_.push_back({at, at, entry + ", "});
  } else {
    // New first entry at the first key's column; that key moves to the next line, which ends
    // as the first key's line does, so a CRLF file stays CRLF throughout.
    std::string line_break(foundation::newline_at(text_, at));
    edits_.push_back(
        {at, at, entry + line_break + std::string(foundation::column_of(text_, at), ' ')});
  }
}

std::string YamlMappingEditor::result() const {
  return foundation::apply_splices(text_, edits_);
}

} // namespace vellumark::project
