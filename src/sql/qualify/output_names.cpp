#include "sql/qualify/output_names.hpp"

#include <string>

#include "sql/syntax/builders.hpp"
#include "sql/syntax/names.hpp"
#include "sql/qualify/normalize_identifiers.hpp"
#include "sql/scope/query_outputs.hpp"
#include "sql/scope/struct_spreads.hpp"

namespace vellumark::sql {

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
}

} // namespace vellumark::sql
