// eliminate_subqueries: derived tables (subqueries in FROM and JOIN) become CTEs of the outermost
// query, and identical ones share one CTE. A derived table moves only when it means the same at
// the top: it reads no column of an enclosing level, and each table name in it names the same
// relation there. New CTEs stand before the CTE whose body held them, so every CTE still comes
// after the ones it reads.
#include <unordered_set>

#include "sql/optimizer/function_traits.hpp"
#include "sql/optimizer/rules.hpp"
#include "sql/optimizer/scope_refs.hpp"
#include "sql/syntax/builders.hpp"

namespace vellumark::sql {
namespace {

// A CTE of the top level, in its final order.
struct TopCte {
  std::string key; // lower-cased name
  Node* name;      // its identifier
  Node* body;
};

class Eliminator {
public:
  Eliminator(Node* root, ScopeTree& tree)
      : root_(root), tree_(tree), arena_(*root->owner), taken_(relation_names(root)) {
    for (Scope* s : tree_.root()->cte_scopes())
      root_ctes_.insert(s);
  }

  void run() {
    Scope* root = tree_.root();
    Node* with = root_->get(Slot::With);
    bool recursive = with && with->has(flag::RECURSIVE);
    std::vector<Node*> ctes;
    std::unordered_set<Scope*> in_ctes;
    if (with) {
      for (Node* cte : with->list(Slot::Expressions)) {
        Scope* scope = scope_of(cte);
        if (scope) {
          auto subtree = scope_subtree(scope);
          in_ctes.insert(subtree.begin(), subtree.end());
          if (!recursive)
            hoist_under(subtree, scope, ctes);
        }
        ctes.push_back(cte);
        Node* alias = cte->get(Slot::Alias);
        done_.push_back({name_key(cte->alias()), alias ? alias->get(Slot::This) : nullptr,
                         scope ? scope->expression() : nullptr});
      }
    }
    std::vector<Scope*> main;
    for (Scope* s : scope_subtree(root))
      if (!in_ctes.count(s))
        main.push_back(s);
    hoist_under(main, root, ctes);
    if (!changed_)
      return;
    if (!with) {
      with = arena_.make(Kind::With);
      root_->set(Slot::With, with);
    }
    with->clear(Slot::Expressions);
    for (Node* cte : ctes)
      with->append(Slot::Expressions, cte);
  }

private:
  Scope* scope_of(Node* cte) const {
    Node* body = unwrap_query(cte->get(Slot::This));
    for (Scope* s : tree_.root()->cte_scopes())
      if (s->expression() == body)
        return s;
    return nullptr;
  }

  // Derived tables among `scopes`, nested ones first, except `owner` itself.
  void hoist_under(const std::vector<Scope*>& scopes, Scope* owner, std::vector<Node*>& ctes) {
    std::unordered_set<Scope*> wanted(scopes.begin(), scopes.end());
    for (Scope* s : tree_.scopes()) {
      if (s == owner || !wanted.count(s) || s->kind() != ScopeKind::DerivedTable)
        continue;
      if (Node* cte = hoist(s))
        ctes.push_back(cte);
    }
  }

  // The parenthesised item in FROM or JOIN that holds the derived table, or nullptr.
  static Node* source_item(Scope* scope) {
    Node* item = scope->expression()->parent;
    if (!item || item->kind != Kind::Subquery)
      return nullptr;
    while (item->parent && item->parent->kind == Kind::Subquery)
      item = item->parent;
    if (!item->parent || (item->parent->kind != Kind::From && item->parent->kind != Kind::Join))
      return nullptr;
    for (Node* n = scope->expression()->parent; n; n = n == item ? nullptr : n->parent)
      if (!n->list(Slot::Pivots).empty())
        return nullptr;
    return item;
  }

  // Whether every table name under the level names, at the top, what it names here.
  bool means_the_same_at_top(Scope* scope) const {
    auto subtree = scope_subtree(scope);
    std::unordered_set<Scope*> inside(subtree.begin(), subtree.end());
    for (Scope* s : subtree) {
      for (const Source& source : s->selected_sources()) {
        if (source.node->kind != Kind::Table)
          continue;
        Scope* target = source.scope;
        if (!target || inside.count(target) || hoisted_.count(target) || root_ctes_.count(target))
          continue;
        return false;
      }
    }
    return true;
  }

  // An earlier CTE with the same body that reads the same relations, or nullptr.
  const TopCte* duplicate_of(Node* body) const {
    if (holds_nondeterministic(body) || find_first(body, Kind::TableSample))
      return nullptr;
    std::vector<std::string> names;
    for (Node* t : find_all(body, Kind::Table))
      if (!t->get(Slot::Db) && !t->get(Slot::Catalog))
        names.push_back(name_key(t->name()));
    for (size_t i = 0; i < done_.size(); ++i) {
      if (!done_[i].body || !equal(done_[i].body, body))
        continue;
      // A name that only a later CTE defines would mean another relation at the earlier one.
      bool same = true;
      for (size_t j = i; j < done_.size() && same; ++j)
        for (const std::string& n : names)
          same = same && n != done_[j].key;
      if (same && done_[i].name)
        return &done_[i];
    }
    return nullptr;
  }

  Node* hoist(Scope* scope) {
    Node* item = source_item(scope);
    Node* body = scope->expression();
    if (!item || body->get(Slot::With) || !reads_only_own_sources(scope) ||
        !means_the_same_at_top(scope))
      return nullptr;
    Node* alias = item->get(Slot::Alias);
    // Not every dialect takes a column list on a table reference.
    if (alias && !alias->list(Slot::Columns).empty())
      return nullptr;
    const TopCte* same = duplicate_of(body);
    Node* cte = nullptr;
    Node* name = same ? same->name : nullptr;
    if (!name) {
      bool quoted = alias && alias->get(Slot::This) && alias->get(Slot::This)->has(flag::QUOTED);
      name = make_identifier(
          arena_, fresh_name(alias && !alias->name().empty() ? alias->name() : "cte", taken_),
          quoted);
      cte = arena_.make(Kind::Cte);
      Node* cte_alias = arena_.make(Kind::TableAlias);
      cte_alias->set(Slot::This, name);
      cte->set(Slot::Alias, cte_alias);
      cte->set(Slot::This, body->detach());
      done_.push_back({name_key(name->text), name, body});
    }
    Node* table = arena_.make(Kind::Table);
    table->set(Slot::This, deep_copy(name, arena_));
    if (alias)
      table->set(Slot::Alias, alias->detach());
    table->comments = item->comments;
    item->replace(table);
    hoisted_.insert(scope);
    changed_ = true;
    return cte;
  }

  Node* root_;
  ScopeTree& tree_;
  Tree& arena_;
  std::set<std::string> taken_;
  std::unordered_set<Scope*> root_ctes_;
  std::unordered_set<Scope*> hoisted_;
  std::vector<TopCte> done_;
  bool changed_ = false;
};

} // namespace

Node* eliminate_subqueries(Node* expression, const RuleContext&) {
  Node* root = unwrap_query(expression);
  if (!root)
    return expression;
  ScopeTree tree = build_scope(root);
  if (tree.empty())
    return expression;
  Eliminator(root, tree).run();
  return expression;
}

} // namespace vellumark::sql
