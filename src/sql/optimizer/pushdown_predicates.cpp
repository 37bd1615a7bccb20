// pushdown_predicates: WHERE conjuncts move into the derived tables and CTEs they filter, or
// into the ON of the inner join that brings in their last source; conditions of a join's ON on
// its own derived table move into it. Only where the rows stay the same: never into the
// null-supplying side of an outer join, across a right or full join, below a window,
// aggregate, DISTINCT, LIMIT, QUALIFY or set operation, nor a non-deterministic condition or
// one that reads a subquery.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "sql/optimizer/condition_edits.hpp"
#include "sql/optimizer/copy_budget.hpp"
#include "sql/optimizer/expression_traits.hpp"
#include "sql/optimizer/join_kinds.hpp"
#include "sql/optimizer/rules.hpp"
#include "sql/optimizer/source_outputs.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {
namespace {

constexpr int FROM_POSITION = -1;

// Where a source stands in its SELECT: FROM_POSITION or the index of its join; absent for
// LATERAL VIEWs and anything else.
std::optional<int> source_position(const Node* select, const Source& source) {
  const Node* item = source.node;
  const Node* holder = item ? item->parent : nullptr;
  if (!holder)
    return std::nullopt;
  if (holder->kind == Kind::From && holder->parent == select)
    return FROM_POSITION;
  if (holder->kind != Kind::Join || holder->parent != select)
    return std::nullopt;
  auto joins = select->list(Slot::Joins);
  auto it = std::find(joins.begin(), joins.end(), holder);
  return static_cast<int>(it - joins.begin());
}

// A filter on the sources up to `position` may move below every later join.
bool later_joins_keep_rows(const Node* select, int position) {
  auto joins = select->list(Slot::Joins);
  for (size_t i = static_cast<size_t>(position + 1); i < joins.size(); ++i)
    if (!keeps_rows_filtered(join_type(joins[i])))
      return false;
  return true;
}

// A SELECT whose rows are filtered the same whether the filter stands inside or outside it.
// Without FROM some warehouses refuse a WHERE; SELECT AS STRUCT/VALUE rows are no columns.
bool filters_commute(Node* select) {
  if (!select->get(Slot::From) || !select->text.empty())
    return false;
  for (Slot s : {Slot::Distinct, Slot::Top, Slot::Group, Slot::Having, Slot::Qualify, Slot::Limit,
                 Slot::Offset, Slot::Fetch})
    if (select->get(s))
      return false;
  if (!select->list(Slot::Laterals).empty())
    return false;
  for (Node* item : select->list(Slot::Expressions))
    if (contains_window(item) || contains_aggregate(item) || contains_row_returning(item))
      return false;
  if (Node* order = select->get(Slot::Order))
    if (contains_window(order))
      return false;
  return true;
}

bool in_recursive_with(const Scope& scope) {
  Node* with = scope.expression()->find_ancestor({Kind::With});
  return with && with->has(flag::RECURSIVE);
}

// The condition rewritten over the source's query: each column of the source becomes the
// select-list expression behind it. nullptr when some column cannot be seen through.
Node* rewrite_for_source(Node* condition, const Source& source, CopyBudget& budget) {
  if (!source.scope || source.scope->kind() == ScopeKind::Root)
    return nullptr;
  Node* select = source.scope->expression();
  if (select->kind != Kind::Select || !filters_commute(select) || in_recursive_with(*source.scope))
    return nullptr;
  if (source.node->kind == Kind::Lateral || !source.node->list(Slot::Pivots).empty() ||
      source.node->get(Slot::Sample) || source.scope->is_correlated_subquery())
    return nullptr;
  auto outputs = source_outputs(source);
  if (!outputs)
    return nullptr;
  Tree& tree = *select->owner;
  Node* copy = deep_copy(condition, tree);
  for (Node* column : find_all(copy, Kind::Column)) {
    Node* expression = output_named(*outputs, column->name());
    if (!expression || !is_movable_expression(expression))
      return nullptr;
    budget.spend(expression);
    Node* replacement = as_operand(tree, deep_copy(expression, tree));
    if (column == copy)
      copy = replacement;
    else
      column->replace(replacement);
  }
  return copy;
}

// Rebuilds a WHERE or ON from the conjuncts left; an empty WHERE goes.
void set_conjuncts(Node* owner, Slot slot, const std::vector<Node*>& kept) {
  Tree& tree = *owner->owner;
  if (slot == Slot::Where) {
    if (kept.empty())
      owner->set(Slot::Where, nullptr);
    else
      owner->get(Slot::Where)->set(Slot::This, join_conditions(tree, kept));
    return;
  }
  owner->set(slot, join_conditions(tree, kept));
}

// A conjunct on a CTE that several references read: it moves only when all of them filter
// the CTE by the same condition.
struct SharedCandidate {
  Scope* cte;
  Node* select;    // the SELECT whose WHERE holds the conjunct
  Node* reference; // the FROM or JOIN item that reads the CTE
  Node* conjunct;
  Node* rewritten;
  int join_position; // the inner join whose ON may take it instead, else FROM_POSITION
};

class Pushdown {
public:
  Pushdown(const ScopeTree& scopes, const Tree& tree) : budget_(tree) {
    for (Scope* s : scopes.scopes())
      for (const Source& src : s->selected_sources())
        if (src.scope && src.scope->kind() == ScopeKind::Cte)
          references_of(src.scope).push_back(src.node);
  }

  void run(const ScopeTree& scopes) {
    const auto& order = scopes.scopes();
    // Outer levels first, so that a condition moved into a derived table moves on from there.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if (!(*it)->is_select())
        continue;
      push_where(**it);
      push_join_conditions(**it);
    }
    push_shared();
  }

private:
  bool read_once(const Source& source) {
    if (source.scope->kind() != ScopeKind::Cte)
      return true;
    return references_of(source.scope).size() == 1;
  }

  void push_where(Scope& scope) {
    Node* select = scope.expression();
    Node* where = select->get(Slot::Where);
    if (!where || !where->get(Slot::This))
      return;
    std::vector<Node*> kept;
    bool moved = false;
    for (Node* conjunct : conjuncts(where->get(Slot::This))) {
      if (push_where_conjunct(scope, conjunct))
        moved = true;
      else
        kept.push_back(conjunct);
    }
    if (moved)
      set_conjuncts(select, Slot::Where, kept);
  }

  bool push_where_conjunct(Scope& scope, Node* conjunct) {
    if (!is_movable_expression(conjunct))
      return false;
    Node* select = scope.expression();
    auto tables = column_tables(conjunct);
    if (tables.empty())
      return false;
    int last = FROM_POSITION;
    for (std::string_view table : tables) {
      const Source* source = table.empty() ? nullptr : scope.selected_source(table);
      std::optional<int> position = source ? source_position(select, *source) : std::nullopt;
      if (!position)
        return false;
      last = std::max(last, *position);
    }
    if (tables.size() == 1) {
      const Source& source = *scope.selected_source(tables[0]);
      bool inner = last == FROM_POSITION ||
                   is_inner_like(join_type(select->list(Slot::Joins)[static_cast<size_t>(last)]));
      if (source.scope && inner && later_joins_keep_rows(select, last)) {
        if (Node* rewritten = rewrite_for_source(conjunct, source, budget_)) {
          if (read_once(source)) {
            and_condition(source.scope->expression(), Slot::Where, rewritten);
            return true;
          }
          shared_.push_back({source.scope, select, source.node, conjunct, rewritten, last});
          return false;
        }
      }
    }
    if (last == FROM_POSITION || !later_joins_keep_rows(select, last))
      return false;
    Node* copy = deep_copy(conjunct, *select->owner);
    return add_join_condition(select, static_cast<size_t>(last), copy);
  }

  // ON conjuncts that read only the join's own derived table filter that table's rows first:
  // for an inner join, and for the null-supplying side of a LEFT JOIN.
  void push_join_conditions(Scope& scope) {
    Node* select = scope.expression();
    for (Node* join : select->list(Slot::Joins)) {
      JoinType type = join_type(join);
      Node* on = join->get(Slot::On);
      if (!on || (type != JoinType::Inner && type != JoinType::Left))
        continue;
      const Source* source = nullptr;
      for (const Source& s : scope.selected_sources())
        if (s.node == join->get(Slot::This))
          source = &s;
      if (!source || !source->scope || !read_once(*source))
        continue;
      std::vector<Node*> kept;
      std::vector<Node*> moved;
      for (Node* conjunct : conjuncts(on)) {
        auto tables = column_tables(conjunct);
        Node* rewritten = nullptr;
        if (tables.size() == 1 && tables[0] == source->name && is_movable_expression(conjunct))
          rewritten = rewrite_for_source(conjunct, *source, budget_);
        if (rewritten)
          moved.push_back(rewritten);
        else
          kept.push_back(conjunct);
      }
      // The join keeps at least one condition of its own.
      if (moved.empty() || kept.empty())
        continue;
      for (Node* condition : moved)
        and_condition(source->scope->expression(), Slot::Where, condition);
      set_conjuncts(join, Slot::On, kept);
    }
  }

  void push_shared() {
    for (auto& [cte, references] : references_) {
      if (references.size() < 2)
        continue;
      std::vector<SharedCandidate*> mine;
      for (auto& c : shared_)
        if (c.cte == cte)
          mine.push_back(&c);
      for (SharedCandidate* first : mine) {
        if (first->reference != references.front() || !first->conjunct->parent)
          continue;
        std::vector<SharedCandidate*> matches{first};
        for (size_t r = 1; r < references.size(); ++r)
          for (SharedCandidate* other : mine)
            if (other->reference == references[r] && other->conjunct->parent &&
                equal(other->rewritten, first->rewritten)) {
              matches.push_back(other);
              break;
            }
        if (matches.size() != references.size())
          continue;
        and_condition(cte->expression(), Slot::Where, first->rewritten);
        for (SharedCandidate* m : matches)
          remove_conjunct(m->select, m->conjunct);
      }
    }
    // What stays with one reference goes to its inner join's ON, as for a plain table.
    for (const SharedCandidate& c : shared_) {
      if (!c.conjunct->parent || c.join_position == FROM_POSITION)
        continue;
      Node* copy = deep_copy(c.conjunct, *c.select->owner);
      if (add_join_condition(c.select, static_cast<size_t>(c.join_position), copy))
        remove_conjunct(c.select, c.conjunct);
    }
  }

  static void remove_conjunct(Node* select, Node* conjunct) {
    Node* where = select->get(Slot::Where);
    std::vector<Node*> kept;
    for (Node* c : conjuncts(where->get(Slot::This)))
      if (c != conjunct)
        kept.push_back(c);
    conjunct->detach();
    set_conjuncts(select, Slot::Where, kept);
  }

  std::vector<Node*>& references_of(Scope* cte) {
    for (auto& [scope, nodes] : references_)
      if (scope == cte)
        return nodes;
    return references_.emplace_back(cte, std::vector<Node*>{}).second;
  }

  // Per CTE, the items that read it, in scope order.
  std::vector<std::pair<Scope*, std::vector<Node*>>> references_;
  std::vector<SharedCandidate> shared_;
  CopyBudget budget_;
};

} // namespace

Node* pushdown_predicates(Node* expression, const RuleContext&) {
  ScopeTree scopes = build_scope(expression);
  if (scopes.empty())
    return expression;
  Pushdown(scopes, *expression->owner).run(scopes);
  return expression;
}

} // namespace vellumark::sql
