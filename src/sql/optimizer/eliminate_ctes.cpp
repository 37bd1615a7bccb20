// eliminate_ctes: removes the CTEs that nothing reaches from the query. A CTE is live when a
// live level selects from it; a recursive CTE's reference to itself does not keep it alive, and
// removing one CTE frees the ones only it used.
#include <set>
#include <unordered_set>

#include "sql/optimizer/rules.hpp"
#include "sql/optimizer/scope_refs.hpp"

namespace vellumark::sql {
namespace {

// Levels reachable from the root: nested levels of a live level, and the CTEs it selects from.
std::unordered_set<Scope*> live_scopes(Scope* root, const std::vector<Scope*>& extra_roots) {
  std::unordered_set<Scope*> live;
  std::vector<Scope*> work{root};
  work.insert(work.end(), extra_roots.begin(), extra_roots.end());
  while (!work.empty()) {
    Scope* s = work.back();
    work.pop_back();
    if (!live.insert(s).second)
      continue;
    for (const auto* list : {&s->derived_table_scopes(), &s->subquery_scopes(), &s->union_scopes()})
      work.insert(work.end(), list->begin(), list->end());
    for (const Source& source : s->selected_sources())
      if (source.scope)
        work.push_back(source.scope);
  }
  return live;
}

// Names of table references that no level lists as a source (a form the scopes do not follow):
// a CTE of such a name is kept.
std::set<std::string> unfollowed_table_names(Node* root, const ScopeTree& tree) {
  std::unordered_set<const Node*> followed;
  for (Scope* s : tree.scopes())
    for (const Source& source : s->selected_sources())
      followed.insert(source.node);
  std::set<std::string> out;
  for (Node* table : find_all(root, Kind::Table))
    if (!followed.count(table) && !table->get(Slot::Db) && !table->get(Slot::Catalog))
      out.insert(name_key(table->name()));
  return out;
}

Node* cte_node(Scope* scope) {
  Node* n = scope->expression();
  while (n && n->kind != Kind::Cte)
    n = n->parent;
  return n;
}

} // namespace

Node* eliminate_ctes(Node* expression, const RuleContext&) {
  ScopeTree tree = build_scope(expression);
  if (tree.empty())
    return expression;
  std::set<std::string> unfollowed = unfollowed_table_names(expression, tree);
  std::vector<Scope*> kept;
  for (Scope* s : tree.scopes())
    if (s->kind() == ScopeKind::Cte && unfollowed.count(name_key(cte_node(s)->alias())))
      kept.push_back(s);
  std::unordered_set<Scope*> live = live_scopes(tree.root(), kept);
  for (Scope* s : tree.scopes()) {
    if (s->kind() != ScopeKind::Cte || live.count(s))
      continue;
    Node* cte = cte_node(s);
    Node* with = cte->parent;
    cte->detach();
    if (with && with->list(Slot::Expressions).empty())
      with->detach();
  }
  return expression;
}

} // namespace vellumark::sql
