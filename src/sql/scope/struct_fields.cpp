#include "sql/scope/struct_fields.hpp"

#include <memory>

#include "sql/dialects/name_case.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/parser.hpp"

namespace vellumark::sql {
namespace {

bool type_named(const Node* type, std::string_view name) {
  return type && type->kind == Kind::DataType && type->text == name;
}

std::optional<std::vector<std::string>> fields_of(const Node* type) {
  if (type_named(type, "ARRAY")) {
    auto element = type->list(Slot::Expressions);
    if (element.size() != 1)
      return std::nullopt;
    type = element[0];
  }
  if (!type_named(type, "STRUCT"))
    return std::nullopt;
  std::vector<std::string> out;
  for (const Node* field : type->list(Slot::Expressions)) {
    const Node* name = field->kind == Kind::ColumnDef ? field->get(Slot::This) : nullptr;
    if (!name)
      return std::nullopt;
    out.emplace_back(name->text);
  }
  if (out.empty())
    return std::nullopt;
  return out;
}

// The type read from a type text, in a tree the caller keeps.
const Node* read_type(std::string_view type, Dialect dialect, std::unique_ptr<Tree>& tree) {
  // The parser reads the type; the text is only inspected, never run.
  std::string text = "SELECT CAST(NULL AS ";
  text += type;
  text += ")";
  try {
    tree = parse_one(text, dialect);
  } catch (const SqlError&) { // a type text that does not read as one
    return nullptr;
  }
  const Node* cast = find_first(tree->root(), Kind::Cast);
  return cast ? cast->get(Slot::To) : nullptr;
}

const Node* list_element(const Node* type) {
  while (type_named(type, "ARRAY") && type->list(Slot::Expressions).size() == 1)
    type = type->list(Slot::Expressions)[0];
  return type;
}

// The leaves of a struct, as a recursive unnest names them (a nested struct's fields in its
// place; at most `depth` levels, so a crafted type cannot exhaust the stack).
bool leaf_fields(const Node* type, Dialect dialect, int depth, std::vector<std::string>& out) {
  if (depth > 64)
    return false;
  for (const Node* field : type->list(Slot::Expressions)) {
    const Node* name = field->kind == Kind::ColumnDef ? field->get(Slot::This) : nullptr;
    if (!name)
      return false;
    const Node* inner = list_element(field->get(Slot::To));
    if (type_named(inner, "STRUCT")) {
      if (!leaf_fields(inner, dialect, depth + 1, out))
        return false;
    } else {
      out.push_back(normalize_name(name->text, false, dialect));
    }
  }
  return true;
}

} // namespace

std::optional<std::vector<std::string>> unnest_expanded_fields(std::string_view type,
                                                               Dialect dialect, bool recursive) {
  std::unique_ptr<Tree> tree;
  const Node* t = read_type(type, dialect, tree);
  if (recursive)
    t = list_element(t);
  if (!type_named(t, "STRUCT"))
    return std::nullopt;
  std::vector<std::string> out;
  if (recursive) {
    if (!leaf_fields(t, dialect, 0, out))
      return std::nullopt;
  } else if (auto fields = fields_of(t)) {
    for (std::string& f : *fields)
      out.push_back(normalize_name(f, false, dialect));
  }
  if (out.empty())
    return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> struct_type_fields(std::string_view type, Dialect dialect) {
  // The parser reads the type; the text is only inspected, never run.
  std::string text = "SELECT CAST(NULL AS ";
  text += type;
  text += ")";
  try {
    auto tree = parse_one(text, dialect);
    const Node* cast = find_first(tree->root(), Kind::Cast);
    if (!cast)
      return std::nullopt;
    auto fields = fields_of(cast->get(Slot::To));
    if (fields)
      for (std::string& f : *fields)
        f = normalize_name(f, false, dialect);
    return fields;
  } catch (const SqlError&) { // a type text that does not read as one
    return std::nullopt;
  }
}

std::optional<std::vector<std::string>> array_literal_fields(const Node* array) {
  if (!array || array->kind != Kind::Array)
    return std::nullopt;
  if (auto typed = fields_of(array->get(Slot::To)))
    return typed;
  auto items = array->list(Slot::Expressions);
  if (items.empty() || items[0]->kind != Kind::Struct)
    return std::nullopt;
  const Node* st = items[0];
  if (auto typed = fields_of(st->get(Slot::To)))
    return typed;
  std::vector<std::string> out;
  for (const Node* e : st->list(Slot::Expressions)) {
    std::string_view name = e->output_name();
    if (name.empty())
      return std::nullopt; // an unnamed field cannot be read by name
    out.emplace_back(name);
  }
  return out;
}

} // namespace vellumark::sql
