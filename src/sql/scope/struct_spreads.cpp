/*
 * Turns select items that spread a struct into the struct's field names. spread_function finds the
 * call in the dialect's spread-function list by case-blind name. spread_fields then reads the type
 * of the call's single column argument from the schema of a table source of the scope. A function
 * marked of_array gets its fields through struct_type_fields; any other gets them through
 * unnest_expanded_fields. spread_struct_outputs uses spread_fields to rewrite a level's output
 * names in place.
 */
#include "sql/scope/struct_spreads.hpp"

#include "foundation/ascii.hpp"
#include "sql/scope/struct_fields.hpp"

namespace vellumark::sql {
namespace {

const SpreadFunction* spread_function(const Node* call, Dialect dialect) {
  if (!call || call->kind != Kind::Function)
    return nullptr;
  for (const SpreadFunction& f : dialect_spec(dialect).spread_functions)
    if (foundation::equals_ascii_case_blind(call->text, f.name))
      return &f;
  return nullptr;
}

} // namespace

bool spreads_array_of_structs(const Node* call, Dialect dialect) {
  const SpreadFunction* f = spread_function(call, dialect);
  return f && f->of_array;
}

std::optional<std::vector<std::string>> spread_fields(const Node* call, const Scope& scope,
                                                      const Schema& schema, Dialect dialect) {
  const SpreadFunction* f = spread_function(call, dialect);
  if (!f)
    return std::nullopt;
  const Node* value = nullptr;
  bool recursive = false;
  // Exactly one positional argument is allowed, and a second one gives nullopt; any keyword other
  // than recursive also gives nullopt.
  for (const Node* arg : call->list(Slot::Args)) {
    if (arg->kind != Kind::Kwarg) {
      if (value)
        return std::nullopt;
      value = arg;
      continue;
    }
    const Node* key = arg->get(Slot::This);
    const Node* v = arg->get(Slot::Expression);
    if (!key || !foundation::equals_ascii_case_blind(key->name(), "recursive"))
      return std::nullopt; // max_depth and other options: leave the names alone
    // Only a literal TRUE turns recursion on; when recursive is given twice, the last one wins.
    recursive = v && v->kind == Kind::Boolean && v->text == "TRUE";
  }
  if (!value || value->kind != Kind::Column)
    return std::nullopt;
  std::string_view owner = value->table_name();
  for (const Source& s : scope.selected_sources()) {
    // A qualified column is looked up only in the source of that name; an unqualified one tries
    // each table source in order, and the first whose schema types it wins.
    if (!s.is_table() || (!owner.empty() && s.name != owner))
      continue;
    auto type = schema.column_type(s.node->name(), value->name());
    if (!type)
      continue;
    // Array-of-structs spreaders take the element's fields and ignore recursive.
    if (f->of_array)
      return struct_type_fields(*type, dialect);
    return unnest_expanded_fields(*type, dialect, recursive);
  }
  return std::nullopt;
}

void spread_struct_outputs(const Scope& scope, const Schema& schema,
                           std::vector<std::string>& names) {
  const Node* q = scope.expression();
  Dialect dialect = q->owner->dialect();
  if (dialect_spec(dialect).spread_functions.empty() || q->kind != Kind::Select)
    return;
  auto items = q->list(Slot::Expressions);
  // When the counts differ, for example after a star was expanded, the names cannot be paired with
  // items and stay as they are.
  if (items.size() != names.size())
    return;
  std::vector<std::string> out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The alias is looked through, so an aliased spread loses its alias: [a, UNNEST(s) AS x] with
    // s STRUCT<p, q> gives [a, p, q].
    const Node* e = items[i]->kind == Kind::Alias ? items[i]->get(Slot::This) : items[i];
    if (auto fields = spread_fields(e, scope, schema, dialect))
      out.insert(out.end(), fields->begin(), fields->end());
    else
      out.push_back(std::move(names[i]));
  }
  names = std::move(out);
}

} // namespace vellumark::sql
