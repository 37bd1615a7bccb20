#include "sql/qualify/output_names.hpp"

#include <string>
#include <unordered_map>

#include "sql/dialects/name_case.hpp"
#include "sql/qualify/normalize_identifiers.hpp"
#include "sql/scope/query_output_names.hpp"
#include "sql/scope/struct_spreads.hpp"
#include "sql/syntax/builders.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

// A later item named like an earlier one (whatever the case) takes the first free name_N,
// counting per name, as DuckDB names the columns of a query level or table.
void rename_duplicate_outputs(Node* select) {
  const auto items = select->list(Slot::Expressions);
  for (const Node* p : items)
    if (p->kind != Kind::Alias)
      return; // a star or a spread: the names are not all known
  // Each name taken so far, with the last suffix tried for it.
  std::unordered_map<std::string, size_t> used;
  for (Node* p : items) {
    std::string name(p->alias());
    auto [at, first] = used.emplace(fold_case(name, CaseFold::Lower), 0);
    if (first)
      continue;
    size_t suffix = at->second;
    std::string renamed;
    do {
      renamed = name + "_" + std::to_string(++suffix);
    } while (used.count(fold_case(renamed, CaseFold::Lower)) != 0);
    used[fold_case(name, CaseFold::Lower)] = suffix;
    used.emplace(fold_case(renamed, CaseFold::Lower), 0);
    Tree& tree = *p->owner;
    p->set(Slot::Alias, make_identifier(tree, renamed, case_needs_quotes(renamed, tree.dialect())));
  }
}

} // namespace

void name_outputs(Scope& scope) {
  Node* select = scope.expression();
  if (select->kind != Kind::Select)
    return;
  Tree& tree = *select->owner;
  std::vector<Node*> items(select->list(Slot::Expressions).begin(),
                           select->list(Slot::Expressions).end());
  for (size_t i = 0; i < items.size(); ++i) {
    Node* p = items[i];
    if (p->kind == Kind::Alias || p->kind == Kind::Star ||
        spreads_array_of_structs(p, tree.dialect()))
      continue;
    std::string name(p->output_name());
    if (name == "*")
      continue; // t.*
    bool quoted = false;
    if (name.empty()) {
      name = generated_output_name(i, tree.dialect());
    } else {
      const Node* id = p->get(p->kind == Kind::Dot ? Slot::Expression : Slot::This);
      quoted = id != nullptr && id->has(flag::QUOTED);
    }
    Node* a = tree.make(Kind::Alias);
    p->replace(a);
    a->set(Slot::This, p);
    a->set(Slot::Alias,
           make_identifier(tree, name, quoted || case_needs_quotes(name, tree.dialect())));
  }
  if (dialect_spec(tree.dialect()).renames_duplicate_outputs)
    rename_duplicate_outputs(select);
}

} // namespace vellumark::sql
