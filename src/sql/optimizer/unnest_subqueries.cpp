// unnest_subqueries: subqueries in a WHERE clause become derived tables joined to the query, so
// that their columns are sources like any other. A rewrite happens only where the rows stay the
// same: the derived table is LEFT JOINed and grouped on the join keys, so every row of the query
// meets at most one row of it, and the condition then tests what the subquery answered:
//   x IN (SELECT v ...)             top-level conjunct only: there FALSE and NULL both drop the
//                                   row, and NOT _u.v IS NULL tells the match apart
//   [NOT] EXISTS (SELECT ... WHERE inner = outer)
//   (SELECT MAX/MIN/SUM/AVG(v) ... WHERE inner = outer): NULL over no rows, as the join gives
//   (SELECT <aggregate> ...) uncorrelated: exactly one row, CROSS JOINed
// NOT IN and <> ALL stay: one NULL among the subquery's values turns their answer to NULL.
// Correlation is read by name, so subqueries that reuse an outer source name, read further out,
// or refer outwards other than by inner = outer equalities in their WHERE stay as they are.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/ascii.hpp"
#include "sql/dialects/name_case.hpp"
#include "sql/optimizer/conditions.hpp"
#include "sql/optimizer/function_traits.hpp"
#include "sql/optimizer/rules.hpp"
#include "sql/optimizer/scope_refs.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/builders.hpp"

namespace vellumark::sql {
namespace {

// Aggregates that give NULL over no rows, as an unmatched LEFT JOIN does.
constexpr std::array<std::string_view, 4> NULL_ON_EMPTY{"AVG", "MAX", "MIN", "SUM"};

enum class Use : uint8_t { In, Exists, NotExists, Scalar };

struct Candidate {
  Use use;
  Node* predicate; // the node replaced in the WHERE clause
  Node* query;     // the subquery's SELECT
  Node* value;     // IN: the tested expression
};

struct Key {
  Node* inner; // expression over the subquery's sources
  Node* outer; // column of the enclosing query
  Node* conjunct;
};

// Fresh names for derived tables and their columns, unlike any identifier of the tree.
class NameSource {
public:
  NameSource(Node* root, Dialect dialect) : dialect_(dialect) {
    for (Node* id : find_all(root, Kind::Identifier))
      taken_.insert(name_key(id->text));
  }
  std::string next() {
    while (true) {
      // In the dialect's own case, like the names qualification gives.
      std::string name = normalize_name("_u_" + std::to_string(counter_++), false, dialect_);
      if (taken_.insert(name_key(name)).second)
        return name;
    }
  }

private:
  Dialect dialect_;
  std::unordered_set<std::string> taken_;
  size_t counter_ = 0;
};

std::vector<Node*> conjuncts(Node* condition) {
  return chain_operands(condition, Kind::And);
}

Node* select_of(Node* n) {
  Node* q = n ? unwrap_query(n) : nullptr;
  return q && q->kind == Kind::Select ? q : nullptr;
}

void add_candidates(Node* condition, std::vector<Candidate>& out) {
  std::vector<Node*> top = conjuncts(condition);
  for (Node* c : top) {
    Node* bare = without_parens(c);
    if (bare->kind == Kind::In && !bare->has(flag::NEGATED) &&
        bare->list(Slot::Expressions).empty())
      if (Node* q = select_of(bare->get(Slot::Query)))
        out.push_back({Use::In, c, q, bare->get(Slot::This)});
    if (bare->kind == Kind::Eq && bare->get(Slot::Expression)->kind == Kind::Any)
      if (Node* q = select_of(bare->get(Slot::Expression)->get(Slot::This)))
        out.push_back({Use::In, c, q, bare->get(Slot::This)});
  }
  // EXISTS and scalar subqueries anywhere in the condition: what replaces them answers exactly
  // as they do, so the place does not matter.
  bfs(condition, [&](Node* n) {
    if (is_query(n->kind))
      return false;
    if (n->kind == Kind::Exists) {
      Node* outer = n->parent;
      while (outer && outer->kind == Kind::Paren)
        outer = outer->parent;
      bool negated = outer && outer->kind == Kind::Not;
      if (Node* q = select_of(n->get(Slot::This)))
        out.push_back({negated ? Use::NotExists : Use::Exists, negated ? outer : n, q, nullptr});
      return false;
    }
    if (n->kind == Kind::Subquery && n->parent) {
      Kind p = n->parent->kind;
      if (p == Kind::In || p == Kind::Any || p == Kind::Array)
        return false;
      if (Node* q = select_of(n))
        out.push_back({Use::Scalar, n, q, nullptr});
      return false;
    }
    return true;
  });
}

// Whether the SELECT may become a grouped derived table as it stands.
bool plain_select(Node* q) {
  for (Slot s : {Slot::With, Slot::Distinct, Slot::Top, Slot::Laterals, Slot::Group, Slot::Having,
                 Slot::Qualify, Slot::Windows, Slot::Order, Slot::Limit, Slot::Offset, Slot::Fetch})
    if (!q->list(s).empty())
      return false;
  if (!q->get(Slot::From) || !q->text.empty())
    return false;
  for (Node* item : q->list(Slot::Expressions))
    if (item->kind == Kind::Star || find_first(item, Kind::Window))
      return false;
  return !holds_nondeterministic(q);
}

bool is_null_on_empty_aggregate(Node* item) {
  Node* e = item->kind == Kind::Alias ? item->get(Slot::This) : item;
  if (!e || e->kind != Kind::Function || !is_aggregate_call(e))
    return false;
  const std::string upper = foundation::to_ascii_upper(e->text);
  return std::find(NULL_ON_EMPTY.begin(), NULL_ON_EMPTY.end(), upper) != NULL_ON_EMPTY.end();
}

std::unordered_set<std::string> declared_sources(Node* root) {
  std::unordered_set<std::string> out;
  for (Node* n : find_all(root, {Kind::Table, Kind::Subquery, Kind::Lateral, Kind::TableFunction,
                                 Kind::Unnest, Kind::Values, Kind::Cte}))
    out.emplace(n->alias_or_name());
  return out;
}

enum class Side : uint8_t { Inner, Outer, Unknown };

// Where a column's qualifier points: a source inside the subquery, one of the enclosing query,
// or somewhere this rule does not follow.
Side side_of(const Node* column, const std::unordered_set<std::string>& inner,
             const std::unordered_set<std::string>& outer) {
  std::string table(column->table_name());
  if (table.empty())
    return Side::Unknown;
  if (inner.count(table))
    return Side::Inner;
  return outer.count(table) ? Side::Outer : Side::Unknown;
}

// The correlation keys of the subquery, or false when it refers outwards in another way.
bool correlation_keys(Node* q, const std::unordered_set<std::string>& outer,
                      std::vector<Key>& keys) {
  auto inner = declared_sources(q);
  for (const auto& name : inner)
    if (outer.count(name))
      return false;
  size_t outer_refs = 0;
  for (Node* column : find_all(q, Kind::Column)) {
    Side side = side_of(column, inner, outer);
    if (side == Side::Unknown)
      return false;
    outer_refs += side == Side::Outer;
  }
  if (outer_refs == 0)
    return true;
  Node* where = q->get(Slot::Where);
  if (!where)
    return false;
  auto only = [&](Node* e, Side want) {
    if (find_first(e, Kind::Select) || holds_call_outside_queries(e, is_aggregate_call))
      return false;
    for (Node* column : find_all(e, Kind::Column))
      if (side_of(column, inner, outer) != want)
        return false;
    return true;
  };
  for (Node* c : conjuncts(where->get(Slot::This))) {
    Node* eq = without_parens(c);
    if (eq->kind != Kind::Eq)
      continue;
    Node* left = eq->get(Slot::This);
    Node* right = eq->get(Slot::Expression);
    if (right->kind == Kind::Column && only(right, Side::Outer) && only(left, Side::Inner))
      keys.push_back({left, right, c});
    else if (left->kind == Kind::Column && only(left, Side::Outer) && only(right, Side::Inner))
      keys.push_back({right, left, c});
  }
  return keys.size() == outer_refs;
}

void remove_conjuncts(Node* q, const std::vector<Key>& keys) {
  Node* where = q->get(Slot::Where);
  std::vector<Node*> kept;
  for (Node* c : conjuncts(where->get(Slot::This)))
    if (std::none_of(keys.begin(), keys.end(), [&](const Key& k) { return k.conjunct == c; }))
      kept.push_back(c);
  if (kept.empty()) {
    q->clear(Slot::Where);
    return;
  }
  for (Node* c : kept)
    c->detach();
  where->set(Slot::This, make_and(*q->owner, kept));
}

Node* expression_of(Node* item) {
  return item->kind == Kind::Alias ? item->get(Slot::This) : item;
}

bool inside(const Node* node, const Node* ancestor) {
  for (; node; node = node->parent)
    if (node == ancestor)
      return true;
  return false;
}

bool unnest(Node* select, const Candidate& c, const std::unordered_set<std::string>& outer,
            NameSource& names) {
  Node* q = c.query;
  // An earlier rewrite may have moved this one into a join condition.
  if (!plain_select(q) || !inside(c.predicate, select->get(Slot::Where)))
    return false;
  auto items = q->list(Slot::Expressions);
  bool aggregated = holds_aggregate(q);
  std::vector<Key> keys;
  if (!correlation_keys(q, outer, keys))
    return false;
  switch (c.use) {
  case Use::In:
    if (items.size() != 1 || aggregated || c.value->kind == Kind::Tuple ||
        find_first(c.value, Kind::Select))
      return false;
    break;
  case Use::Exists:
  case Use::NotExists:
    if (keys.empty() || aggregated)
      return false;
    break;
  case Use::Scalar:
    if (items.size() != 1 || !aggregated ||
        (!keys.empty() && !is_null_on_empty_aggregate(items[0])))
      return false;
    break;
  }

  Tree& tree = *select->owner;
  std::string table = names.next();
  if (!keys.empty())
    remove_conjuncts(q, keys);
  std::vector<Node*> outputs;
  std::vector<Node*> group;
  std::vector<Node*> on;
  std::string value_name;
  // A key without columns is grouped by its position: a bare constant in GROUP BY would read as
  // a position or be refused.
  auto group_key = [&](Node* e) {
    return find_first(e, Kind::Column) ? deep_copy(e, tree)
                                       : make_number(tree, std::to_string(outputs.size() + 1));
  };
  if (c.use == Use::In || c.use == Use::Scalar) {
    value_name = names.next();
    Node* value = expression_of(items[0]);
    value->detach();
    if (c.use == Use::In) {
      group.push_back(group_key(value));
      c.value->detach();
      on.push_back(make_eq(tree, c.value, make_column(tree, value_name, table)));
    }
    outputs.push_back(make_alias(tree, value, value_name));
  }
  std::string first_key;
  for (const Key& k : keys) {
    std::string key_name = names.next();
    if (first_key.empty())
      first_key = key_name;
    k.inner->detach();
    k.outer->detach();
    group.push_back(group_key(k.inner));
    outputs.push_back(make_alias(tree, k.inner, key_name));
    on.push_back(make_eq(tree, make_column(tree, key_name, table), k.outer));
  }
  q->clear(Slot::Expressions);
  for (Node* o : outputs)
    q->append(Slot::Expressions, o);
  if (!group.empty()) {
    Node* g = tree.make(Kind::Group);
    for (Node* e : group)
      g->append(Slot::Expressions, e);
    q->set(Slot::Group, g);
  }

  Node* replacement = nullptr;
  switch (c.use) {
  case Use::In:
    replacement = make_unary(
        tree, Kind::Not,
        make_binary(tree, Kind::Is, make_column(tree, value_name, table), tree.make(Kind::Null)));
    break;
  case Use::Exists:
  case Use::NotExists: {
    Node* is_null =
        make_binary(tree, Kind::Is, make_column(tree, first_key, table), tree.make(Kind::Null));
    replacement = c.use == Use::Exists ? make_unary(tree, Kind::Not, is_null) : is_null;
    break;
  }
  case Use::Scalar:
    replacement = make_column(tree, value_name, table);
    break;
  }
  c.predicate->replace(replacement);
  q->detach();

  Node* derived = tree.make(Kind::Subquery);
  derived->set(Slot::This, q);
  derived->set(Slot::Alias, make_table_alias(tree, table));
  Node* join = tree.make(Kind::Join, on.empty() ? "CROSS" : "LEFT");
  join->set(Slot::This, derived);
  if (!on.empty())
    join->set(Slot::On, make_and(tree, on));
  select->append(Slot::Joins, join);
  return true;
}

bool can_take_joins(Node* select) {
  if (!select->get(Slot::From) || !select->get(Slot::Where) ||
      !select->list(Slot::Laterals).empty())
    return false;
  for (Node* join : select->list(Slot::Joins))
    if (join->has(flag::COMMA))
      return false; // a join after a comma would not see the sources before it
  for (Node* item : select->list(Slot::Expressions))
    if (item->kind == Kind::Star)
      return false; // the new columns would join the output
  return true;
}

} // namespace

Node* unnest_subqueries(Node* expression, const RuleContext& context) {
  ScopeTree scopes = build_scope(expression);
  NameSource names(expression, context.dialect);
  for (Scope* scope : scopes.scopes()) {
    Node* select = scope->expression();
    if (select->kind != Kind::Select || !can_take_joins(select))
      continue;
    std::unordered_set<std::string> outer;
    for (const Source& source : scope->selected_sources())
      outer.insert(source.name);
    std::vector<Candidate> candidates;
    add_candidates(select->get(Slot::Where)->get(Slot::This), candidates);
    for (const Candidate& c : candidates)
      unnest(select, c, outer, names);
  }
  return expression;
}

} // namespace vellumark::sql
