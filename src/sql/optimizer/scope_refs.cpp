/*
 * Walks query levels to list a level with every level nested in it, and checks that each column of
 * that subtree resolves to a source inside the level. It also gathers lower-cased name sets and
 * draws fresh names from them. fresh_name adds each name it returns to the set it was given, so
 * names drawn from one shared set differ from each other as well as from the tree.
 */
#include "sql/optimizer/scope_refs.hpp"

#include "sql/dialects/name_case.hpp"

namespace vellumark::sql {

std::vector<Scope*> scope_subtree(Scope* scope) {
  std::vector<Scope*> out{scope};
  // An index, not an iterator, because `out` grows inside the loop; children land after their
  // parent, breadth first.
  for (size_t i = 0; i < out.size(); ++i) {
    Scope* s = out[i];
    for (const auto* list :
         {&s->cte_scopes(), &s->derived_table_scopes(), &s->subquery_scopes(), &s->union_scopes()})
      out.insert(out.end(), list->begin(), list->end());
  }
  return out;
}

bool reads_only_own_sources(Scope* scope) {
  for (Scope* s : scope_subtree(scope)) {
    for (Node* column : s->columns()) {
      std::string_view table = column->table_name();
      if (table.empty()) {
        // An unqualified column passes only as a reference to the level's own output name or as a
        // value-table read.
        if (s->is_output_reference(column) || s->reads_value_table(column))
          continue;
        return false;
      }
      bool found = false;
      // The search climbs from the column's level but stops after `scope`, so a source of an
      // enclosing query counts as outside.
      for (Scope* p = s; p && !found; p = p == scope ? nullptr : p->parent())
        found = p->selected_source(table) != nullptr;
      if (!found)
        return false;
    }
  }
  return true;
}

std::string name_key(std::string_view name) {
  return fold_case(name, CaseFold::Lower);
}

std::set<std::string> relation_names(Node* root) {
  std::set<std::string> out;
  for (Node* n : find_all(root, {Kind::Table, Kind::Cte}))
    out.insert(name_key(n->kind == Kind::Table ? n->name() : n->alias()));
  return out;
}

std::set<std::string> names_in_use(Node* root) {
  std::set<std::string> out = relation_names(root);
  for (Node* n : find_all(root, {Kind::TableAlias, Kind::Column})) {
    std::string_view name = n->kind == Kind::Column ? n->table_name() : n->name();
    if (!name.empty())
      out.insert(name_key(name));
  }
  return out;
}

std::string fresh_name(std::string_view base, std::set<std::string>& taken) {
  std::string name(base);
  // With "t" and "t_2" taken, base "t" tries "t_2", then settles on "t_3".
  for (int i = 2; taken.count(name_key(name)); ++i)
    name = std::string(base) + "_" + std::to_string(i);
  taken.insert(name_key(name));
  return name;
}

} // namespace vellumark::sql
