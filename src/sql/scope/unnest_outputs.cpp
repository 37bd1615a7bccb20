/*
 * Replaces a level's output names where a select-list UNNEST spreads a struct, for dialects whose
 * spec sets select_unnest_spreads_structs. Each item is checked by the local spread_fields, which
 * accepts only an UNNEST of one column with at most a recursive keyword. It reads that column's
 * type from the schema and expands it with unnest_expanded_fields. Items that do not match keep
 * their existing name.
 */
#include "sql/scope/unnest_outputs.hpp"

#include <optional>

#include "sql/scope/struct_fields.hpp"

namespace vellumark::sql {
namespace {

// Compares case-blind by setting bit 0x20 on each text byte, so `word` must be lowercase:
// named("UNNEST", "unnest") is true.
bool named(std::string_view text, std::string_view word) {
  if (text.size() != word.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] | 0x20) != word[i])
      return false;
  return true;
}

// The fields that `item` spreads into; absent when it is no such UNNEST or the type is unknown.
std::optional<std::vector<std::string>> spread_fields(const Node* item, const Scope& scope,
                                                      const Schema& schema, Dialect dialect) {
  const Node* e = item->kind == Kind::Alias ? item->get(Slot::This) : item;
  if (!e || e->kind != Kind::Function || !named(e->text, "unnest"))
    return std::nullopt;
  const Node* value = nullptr;
  bool recursive = false;
  // One positional argument and only recursive as a keyword; anything else leaves the item
  // unspread.
  for (const Node* arg : e->list(Slot::Args)) {
    if (arg->kind != Kind::Kwarg) {
      if (value)
        return std::nullopt;
      value = arg;
      continue;
    }
    const Node* key = arg->get(Slot::This);
    const Node* v = arg->get(Slot::Expression);
    bool on = v && v->kind == Kind::Boolean && v->text == "TRUE";
    // The last recursive argument wins, and only a literal TRUE counts as on.
    if (key && named(key->name(), "recursive"))
      recursive = on;
    else
      return std::nullopt; // max_depth and other options: leave the level's names alone
  }
  if (!value || value->kind != Kind::Column)
    return std::nullopt;
  std::string_view owner = value->table_name();
  // Only table sources are searched, and for a qualified column only the source with that name;
  // the first table whose schema types the column decides.
  for (const Source& s : scope.selected_sources()) {
    if (!s.is_table() || (!owner.empty() && s.name != owner))
      continue;
    if (auto type = schema.column_type(s.node->name(), value->name()))
      return unnest_expanded_fields(*type, dialect, recursive);
  }
  return std::nullopt;
}

} // namespace

void spread_unnest_outputs(const Scope& scope, const Schema& schema,
                           std::vector<std::string>& names) {
  const Node* q = scope.expression();
  Dialect dialect = q->owner->dialect();
  if (!dialect_spec(dialect).select_unnest_spreads_structs || q->kind != Kind::Select)
    return;
  auto items = q->list(Slot::Expressions);
  // One name per select item is required to pair them; with any other count, names stay unchanged.
  if (items.size() != names.size())
    return;
  std::vector<std::string> out;
  for (size_t i = 0; i < items.size(); ++i) {
    // Example: items [id, UNNEST(s)] with s STRUCT<a, b> turn names [id, unnest] into [id, a, b].
    if (auto fields = spread_fields(items[i], scope, schema, dialect))
      out.insert(out.end(), fields->begin(), fields->end());
    else
      out.push_back(std::move(names[i]));
  }
  names = std::move(out);
}

} // namespace vellumark::sql
