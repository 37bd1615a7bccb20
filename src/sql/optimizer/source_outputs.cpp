/*
 * Lists the select items of a source's SELECT as name and expression pairs, renaming them by
 * position from a column list, and finds one output by name. A name shared by two outputs is
 * treated as unknown.
 */
#include "sql/optimizer/source_outputs.hpp"

namespace vellumark::sql {
namespace {

// The column list that renames the outputs: on the CTE, or on the derived table's alias.
std::span<Node* const> renamed_columns(const Source& source) {
  if (source.node && source.node->kind == Kind::Subquery)
    if (Node* alias = source.node->get(Slot::Alias))
      return alias->list(Slot::Columns);
  Node* p = source.scope->expression()->parent;
  // Paren and Subquery wrappers are skipped so that a CTE whose query sits in parentheses still
  // reaches its column list.
  while (p && (p->kind == Kind::Paren || p->kind == Kind::Subquery))
    p = p->parent;
  if (p && p->kind == Kind::Cte)
    if (Node* alias = p->get(Slot::Alias))
      return alias->list(Slot::Columns);
  return {};
}

} // namespace

std::optional<std::vector<QueryOutput>> source_outputs(const Source& source) {
  if (!source.scope || !source.scope->is_select())
    return std::nullopt;
  Node* select = source.scope->expression();
  std::vector<QueryOutput> outputs;
  for (Node* item : select->list(Slot::Expressions)) {
    const std::string_view name = item->output_name();
    if (item->kind == Kind::Alias) {
      outputs.push_back({name, item->get(Slot::This)});
      continue;
    }
    // A star's columns cannot be named here, so the whole source is refused.
    if (name == "*")
      return std::nullopt;
    outputs.push_back({name, item});
  }
  auto renamed = renamed_columns(source);
  if (!renamed.empty()) {
    // A list of two names over three select items gives no outputs.
    if (renamed.size() != outputs.size())
      return std::nullopt;
    for (size_t i = 0; i < renamed.size(); ++i)
      outputs[i].name = renamed[i]->name();
  }
  return outputs;
}

Node* output_named(const std::vector<QueryOutput>& outputs, std::string_view name) {
  Node* found = nullptr;
  for (const auto& output : outputs) {
    if (name.empty() || output.name != name)
      continue;
    // For SELECT x AS a, y AS a, the name a is ambiguous and gives nullptr.
    if (found)
      return nullptr;
    found = output.expression;
  }
  return found;
}

} // namespace vellumark::sql
