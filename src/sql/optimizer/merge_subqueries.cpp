// merge_subqueries: a derived table, or a CTE that one place selects from, whose query only
// picks columns and filters rows of its sources is merged into the query that selects from it:
// its sources take its place, its conditions join the outer ones and the outer references to
// its columns become the expressions they name. Anything that could change the outer query's
// rows or values stays a level of its own (see `mergeable`).
#include <map>
#include <unordered_set>

#include "sql/optimizer/copy_budget.hpp"
#include "sql/optimizer/function_traits.hpp"
#include "sql/optimizer/join_kinds.hpp"
#include "sql/optimizer/rules.hpp"
#include "sql/optimizer/scope_refs.hpp"
#include "sql/syntax/builders.hpp"
#include "sql/syntax/operators.hpp"

namespace vellumark::sql {
namespace {

// Clauses after which a query's rows are no longer its sources' rows, picked and filtered.
constexpr Slot ROW_CHANGING[] = {Slot::With,   Slot::Distinct, Slot::Top,     Slot::Group,
                                 Slot::Having, Slot::Qualify,  Slot::Windows, Slot::Order,
                                 Slot::Limit,  Slot::Offset,   Slot::Fetch,   Slot::Laterals};

bool is_window(const Node* n) {
  return n->kind == Kind::Window;
}

bool holds_query(Node* root) {
  return find_first(root, Kind::Select) || find_first(root, Kind::Union) ||
         find_first(root, Kind::Except) || find_first(root, Kind::Intersect) ||
         find_first(root, Kind::Exists);
}

// A projection that aggregates, windows, returns sets or holds a query or a nondeterministic
// call, in one walk: it runs for every projection of every candidate level.
bool changes_rows_or_values(Node* projection) {
  std::vector<std::pair<Node*, bool>> stack{{projection, false}}; // node, inside a nested query
  while (!stack.empty()) {
    auto [n, nested] = stack.back();
    stack.pop_back();
    if (n->kind == Kind::Select || n->kind == Kind::Union || n->kind == Kind::Except ||
        n->kind == Kind::Intersect || n->kind == Kind::Exists)
      return true;
    if (n->kind == Kind::Function && is_nondeterministic_call(n))
      return true;
    nested = nested || (n != projection && (is_query(n->kind) || n->kind == Kind::Subquery));
    if (!nested && (is_aggregate_call(n) || is_window(n) || is_set_returning_call(n)))
      return true;
    for (Node* k : n->kids)
      stack.emplace_back(k, nested);
  }
  return false;
}

bool plain_source(const Node* item) {
  if (!item || !item->list(Slot::Pivots).empty())
    return false;
  if (item->kind == Kind::Table)
    return !item->get(Slot::Sample) && !item->get(Slot::Version);
  return item->kind == Kind::Subquery;
}

bool has_star(const Node* select) {
  for (const Node* p : select->list(Slot::Expressions)) {
    const Node* e = p->kind == Kind::Alias ? p->get(Slot::This) : p;
    if (e->kind == Kind::Star ||
        (e->kind == Kind::Column && e->get(Slot::This) && e->get(Slot::This)->kind == Kind::Star))
      return true;
  }
  return false;
}

// Parents where a column in an ordinal-prone position would turn a constant into a position.
bool in_position_list(const Node* column) {
  const Node* p = column->parent;
  if (p && p->kind == Kind::Ordered)
    p = p->parent;
  return p && (p->kind == Kind::Group || p->kind == Kind::Order);
}

struct Candidate {
  Scope* outer;
  const Source* source;
  Scope* inner;
};

class Merger {
public:
  explicit Merger(Node* root) : root_(root), arena_(*root->owner) {}

  // Merges what it can on one view of the scopes; the number of levels merged. A merge leaves
  // the scopes of the outer level, its enclosing levels and the merged ones out of date: they
  // wait for the next pass.
  int merge_pass() {
    ScopeTree tree = build_scope(root_);
    if (tree.empty())
      return 0;
    std::map<Scope*, int> uses;
    for (Scope* s : tree.scopes())
      for (const Source& source : s->selected_sources())
        if (source.scope && source.scope->kind() == ScopeKind::Cte)
          ++uses[source.scope];
    std::map<std::string, int> table_refs;
    for (Node* t : find_all(root_, Kind::Table))
      if (!t->get(Slot::Db) && !t->get(Slot::Catalog))
        ++table_refs[name_key(t->name())];
    std::unordered_set<Scope*> stale;
    int merged = 0;
    for (Scope* outer : tree.scopes()) {
      for (const Source& source : outer->selected_sources()) {
        Scope* inner = source.scope;
        if (!inner || stale.count(outer) || stale.count(inner))
          continue;
        if (inner->kind() == ScopeKind::Cte) {
          Node* cte = cte_node(inner);
          if (uses[inner] != 1 || table_refs[name_key(cte->alias())] != 1 ||
              !cte_mergeable(cte, inner, outer))
            continue;
        } else if (inner->kind() != ScopeKind::DerivedTable || inner->parent() != outer) {
          continue;
        }
        if (!merge({outer, &source, inner}))
          continue;
        ++merged;
        for (Scope* s = outer; s; s = s->parent())
          stale.insert(s);
        for (Scope* s : scope_subtree(inner))
          stale.insert(s);
      }
    }
    return merged;
  }

private:
  static Node* cte_node(Scope* scope) {
    Node* n = scope->expression();
    while (n && n->kind != Kind::Cte)
      n = n->parent;
    return n;
  }

  // A CTE body moves to the place that selects from it: every table name in it must name the
  // same relation there.
  static bool cte_mergeable(Node* cte, Scope* inner, Scope* outer) {
    const Node* with = cte->parent;
    const Node* alias = cte->get(Slot::Alias);
    if (!with || with->has(flag::RECURSIVE) || !cte->text.empty() ||
        (alias && !alias->list(Slot::Columns).empty()))
      return false;
    auto subtree = scope_subtree(inner);
    std::unordered_set<Scope*> inside(subtree.begin(), subtree.end());
    for (Scope* s : subtree)
      for (const Source& source : s->selected_sources())
        if (source.node->kind == Kind::Table && !source.node->get(Slot::Db) &&
            !source.node->get(Slot::Catalog) && !inside.count(source.scope) &&
            outer->cte(source.node->name()) != source.scope)
          return false;
    return true;
  }

  // The inner query's projections by output name, when it only picks and filters rows.
  static bool simple_inner(Scope* inner, std::map<std::string, Node*>& projections) {
    Node* q = inner->expression();
    if (q->kind != Kind::Select || !q->text.empty() || !q->get(Slot::From))
      return false;
    for (Slot s : ROW_CHANGING)
      if (q->get(s))
        return false;
    if (!plain_source(q->get(Slot::From)->get(Slot::This)))
      return false;
    for (const Node* join : q->list(Slot::Joins))
      if (!plain_source(join->get(Slot::This)) || join_type(join) == JoinType::Other ||
          (join->get(Slot::On) && holds_nondeterministic(join->get(Slot::On))))
        return false;
    Node* where = q->get(Slot::Where);
    if (where && holds_nondeterministic(where))
      return false;
    if (has_star(q))
      return false;
    for (Node* p : q->list(Slot::Expressions)) {
      std::string_view name = p->output_name();
      if (name.empty() || changes_rows_or_values(p) || projections.count(std::string(name)))
        return false;
      projections[std::string(name)] = p->kind == Kind::Alias ? p->get(Slot::This) : p;
    }
    return reads_only_own_sources(inner);
  }

  bool merge(const Candidate& c) {
    Node* outer = c.outer->expression();
    Node* inner = c.inner->expression();
    Node* item = c.source->node;
    if (outer->kind != Kind::Select || has_star(outer) || !c.outer->pivots().empty())
      return false;
    const Node* item_alias = item->get(Slot::Alias);
    if (item_alias && !item_alias->list(Slot::Columns).empty())
      return false;
    std::map<std::string, Node*> projections;
    if (!simple_inner(c.inner, projections))
      return false;

    // Where the source stands and what the outer joins do to it.
    Node* place = item->parent;
    while (place && place->kind == Kind::Subquery)
      place = place->parent;
    if (!place || (place->kind != Kind::From && place->kind != Kind::Join))
      return false;
    auto joins = outer->list(Slot::Joins);
    size_t position = 0;
    for (size_t i = 0; i < joins.size(); ++i) {
      if (join_type(joins[i]) == JoinType::Other)
        return false;
      if (joins[i] == place)
        position = i + 1;
    }
    JoinType own = place->kind == Kind::Join ? join_type(place) : JoinType::Cross;
    bool null_supplied = own == JoinType::Left || own == JoinType::Full;
    for (size_t i = position; i < joins.size(); ++i) {
      JoinType t = join_type(joins[i]);
      null_supplied = null_supplied || t == JoinType::Right || t == JoinType::Full;
    }
    Node* inner_where = inner->get(Slot::Where);
    bool inner_joins = !inner->list(Slot::Joins).empty();
    if (place->kind == Kind::Join && inner_joins)
      return false;
    // The inner conditions go into the join's ON where the source is joined on a condition,
    // else into the outer WHERE, where no later outer join can bring back the rows they drop.
    bool where_into_on = own == JoinType::Inner || own == JoinType::Left;
    if (inner_where && (own == JoinType::Full || (!where_into_on && null_supplied) ||
                        (where_into_on && holds_query(inner_where))))
      return false;
    // A null-extended row must read NULL wherever the outer query read the inner column.
    if (null_supplied)
      for (const auto& [name, expr] : projections)
        if (expr->kind != Kind::Column)
          return false;

    // Every outer reference to the source must be one the merge can rewrite; a path that
    // reads it as a table (BigQuery's `FROM s, s.items`) cannot be.
    std::string alias(c.source->name);
    for (const Source& s : c.outer->selected_sources()) {
      const Node* db = s.node->kind == Kind::Table ? s.node->get(Slot::Db) : nullptr;
      if (db && db->name() == alias)
        return false;
    }
    std::vector<Node*> references;
    for (Node* column : c.outer->columns()) {
      if (column->table_name() != alias)
        continue;
      auto found = projections.find(std::string(column->name()));
      if (found == projections.end())
        return false;
      // A constant in GROUP BY or ORDER BY would read as a position; and not every dialect
      // matches a grouped expression inside a larger one.
      const Node* value = found->second;
      if (in_position_list(column) && (find_first(found->second, Kind::Column) == nullptr ||
                                       (outer->get(Slot::Group) && value->kind != Kind::Column)))
        return false;
      references.push_back(column);
    }
    auto outer_tree = scope_subtree(c.outer);
    auto inner_tree = scope_subtree(c.inner);
    std::unordered_set<Scope*> inner_set(inner_tree.begin(), inner_tree.end());
    std::set<std::string> near_names;
    for (const Source& s : c.outer->selected_sources())
      if (&s != c.source)
        near_names.insert(name_key(s.name));
    for (Scope* s : outer_tree) {
      if (inner_set.count(s))
        continue;
      for (Node* column : s->columns()) {
        std::string_view table = column->table_name();
        bool local = false;
        for (Scope* p = s; p != c.outer && !local; p = p->parent())
          local = p->selected_source(table) != nullptr;
        if (local)
          continue;
        if (s != c.outer && table == alias)
          return false; // a nested level reads the source: it would lose it
        if (table != alias)
          near_names.insert(name_key(table));
      }
    }

    // Inner sources whose names the outer query already uses get fresh names.
    std::vector<const Source*> renames;
    for (const Source& s : c.inner->selected_sources())
      if (near_names.count(name_key(s.name)))
        renames.push_back(&s);
    // Only the inner level's own columns are renamed: no nested level may read those names.
    if (!renames.empty() && inner_tree.size() > 1)
      return false;
    for (const Source* s : renames) {
      const Node* a = s->node->get(Slot::Alias);
      if (a && !a->list(Slot::Columns).empty())
        return false;
    }

    // The inner query goes away: the last read of each projection takes the node itself, each
    // other read a copy.
    std::map<const Node*, size_t> reads;
    for (Node* column : references)
      ++reads[projections[std::string(column->name())]];
    for (const auto& [projection, n] : reads)
      copy_budget_.spend(projection, n - 1);

    // The rewrite.
    if (!renames.empty()) {
      std::set<std::string> taken = names_in_use(root_);
      for (const Source* s : renames) {
        std::string fresh = fresh_name(s->name, taken);
        for (Node* column : c.inner->columns())
          if (column->table_name() == s->name)
            column->get(Slot::Table)->text = fresh;
        s->node->set(Slot::Alias, make_table_alias(arena_, fresh));
      }
    }
    for (Node* column : references) {
      Node* projection = projections[std::string(column->name())];
      Node* value = --reads[projection] == 0 ? projection->detach() : deep_copy(projection, arena_);
      Node* parent = column->parent;
      if (parent->kind == Kind::Select) {
        value = make_alias(arena_, value, column->name());
      } else if (!prints_as_unit(value) && parent->kind != Kind::Alias &&
                 parent->kind != Kind::Ordered && parent->kind != Kind::Group &&
                 parent->kind != Kind::Function && parent->kind != Kind::Where &&
                 parent->kind != Kind::Having && parent->kind != Kind::Qualify &&
                 parent->kind != Kind::Join) {
        value = make_unary(arena_, Kind::Paren, value);
      }
      column->replace(value);
    }
    Node* from = inner->get(Slot::From)->get(Slot::This);
    item->replace(from);
    if (inner_joins) {
      std::vector<Node*> moved(inner->list(Slot::Joins).begin(), inner->list(Slot::Joins).end());
      for (size_t i = 0; i < moved.size(); ++i)
        outer->insert(Slot::Joins, i, moved[i]);
    }
    if (inner_where) {
      Node* condition = inner_where->get(Slot::This)->detach();
      if (where_into_on)
        place->set(Slot::On, conjoin(place->get(Slot::On), condition));
      else if (Node* w = outer->get(Slot::Where))
        w->set(Slot::This, conjoin(w->get(Slot::This)->detach(), condition));
      else
        outer->set(Slot::Where, make_unary(arena_, Kind::Where, condition));
    }
    if (c.inner->kind() == ScopeKind::Cte) {
      Node* cte = cte_node(c.inner);
      Node* with = cte->parent;
      cte->detach();
      if (with->list(Slot::Expressions).empty())
        with->detach();
    }
    return true;
  }

  Node* conjoin(Node* left, Node* right) {
    if (!left)
      return right;
    auto wrap = [&](Node* n) {
      return n->kind == Kind::Or ? make_unary(arena_, Kind::Paren, n) : n;
    };
    if (left->parent)
      left->detach();
    return make_binary(arena_, Kind::And, wrap(left), wrap(right));
  }

  Node* root_;
  Tree& arena_;
  CopyBudget copy_budget_{arena_};
};

} // namespace

Node* merge_subqueries(Node* expression, const RuleContext&) {
  Node* root = unwrap_query(expression);
  if (!root)
    return expression;
  Merger merger(root);
  // Each merge removes one query level, so this ends.
  while (merger.merge_pass() > 0) {
  }
  return expression;
}

} // namespace vellumark::sql
