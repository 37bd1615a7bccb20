/*
 * Splits a query tree into scopes, one per query level. `build_scope` unwraps the root, and
 * ScopeBuilder creates each Scope in the tree's `owned_` list. It appends a scope to `order_` only
 * after its CTEs, set branches, derived tables and expression subqueries, so inner scopes come
 * before outer ones. A level's sources come from FROM, joins and laterals (including those inside
 * parenthesised joins) and from a PIVOT statement's input. Scope queries walk only their own
 * level, stopping at nested queries, CTEs and WITH clauses; `columns` caches its result, and
 * `replace` calls `clear_cache` after an edit.
 */
#include "sql/scope/scope.hpp"

#include <algorithm>

#include "sql/scope/query_output_names.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/scratch.hpp"

namespace vellumark::sql {
namespace {

// Children of `n` that belong to the same query level as `n` (nested queries and WITH clauses
// are their own levels).
template <typename F> void for_level_kids(const Node* n, F&& f) {
  for (size_t i = 0; i < n->kids.size(); ++i) {
    Node* k = n->kids[i];
    // WITH clauses are skipped here; `fill` builds their CTEs separately.
    if (n->kid_slots[i] == Slot::With)
      continue;
    f(k);
  }
}

bool is_boundary(const Node* n, const Node* root) {
  // The root itself is never a boundary, so a walk can start at a query node.
  return n != root && (is_query(n->kind) || n->kind == Kind::Cte || n->kind == Kind::With);
}

// Breadth-first over one level; `visit` gets every node of the level, `boundary` every nested
// query node met at its edge. One queue holds a level's nodes before the next level's, in tree
// order.
template <typename V, typename B> void walk_level(Node* root, V&& visit, B&& boundary) {
  // Boundary nodes are reported but never queued, so nothing inside a nested query is visited.
  breadth_first(root, [&](Node* n, std::vector<Node*>& queue) {
    visit(n);
    for_level_kids(n, [&](Node* k) {
      if (is_boundary(k, root)) {
        boundary(k);
      } else {
        queue.push_back(k);
      }
    });
  });
}

std::string source_alias(const Node* item) {
  // A pivot's alias names what the query reads.
  auto pivots = item->list(Slot::Pivots);
  // The last pivot with an alias wins, as it names the final reshaped result; otherwise the item's
  // own alias is used, which may be empty.
  for (auto it = pivots.rbegin(); it != pivots.rend(); ++it)
    if (!(*it)->alias().empty())
      return std::string((*it)->alias());
  return std::string(item->alias());
}

std::string function_name(const Node* fn) {
  if (!fn)
    return {};
  // Function nodes keep their name in `text`. Only the part after the last dot is kept, so "s.fn"
  // gives "fn".
  std::string_view name = fn->kind == Kind::Function ? std::string_view(fn->text) : fn->name();
  size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

// A qualified column is never a parameter. Walking up to `stop`, a lambda binds its parameter
// names anywhere below it, and a comprehension binds them outside its Expression slot. The match
// is by name: x in x -> x + 1 is a parameter.
bool is_lambda_parameter(const Node* column, const Node* stop) {
  if (!column->table_name().empty())
    return false;
  std::string_view name = column->name();
  for (const Node *from = column, *p = column->parent; p && p != stop; from = p, p = p->parent) {
    // A comprehension's variables stand for the list's elements, not inside the list itself.
    bool binds = p->kind == Kind::Lambda ||
                 (p->kind == Kind::Comprehension && from->slot_in_parent() != Slot::Expression);
    if (!binds)
      continue;
    for (const Node* param : p->list(Slot::Expressions))
      if (param->name() == name)
        return true;
  }
  return false;
}

// A plain set operation nested as the left or right operand of another continues its chain.
bool continues_chain(const Node* n) {
  // A set operation with its own WITH, ORDER, LIMIT, OFFSET or FETCH stays a separate branch
  // rather than being flattened into the chain.
  if (!n || !is_set_operation(n->kind))
    return false;
  for (Slot s : {Slot::With, Slot::Order, Slot::Limit, Slot::Offset, Slot::Fetch})
    if (n->get(s))
      return false;
  return true;
}

} // namespace

Node* unwrap_query(Node* node);

// The operands of a set-operation chain, left to right; long chains are walked in a loop.
std::vector<Node*> set_branches(Node* q) {
  std::vector<Node*> out;
  // This is pushed last and popped first, so branches come out left to right, and chain links are
  // expanded in place: (a UNION b) UNION c gives [a, b, c]. Subquery and CTE wrappers are
  // stripped, and operands that are not queries are dropped.
  std::vector<Node*> stack{q->get(Slot::Expression), q->get(Slot::This)};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (!n)
      continue;
    if (n != q && continues_chain(n)) {
      stack.push_back(n->get(Slot::Expression));
      stack.push_back(n->get(Slot::This));
      continue;
    }
    if (Node* b = unwrap_query(n))
      out.push_back(b);
  }
  return out;
}

// The set operations inside a chain that `set_branches` walked through.
static std::vector<Node*> chain_links(Node* q) {
  std::vector<Node*> out;
  // Same traversal as `set_branches`, but it collects the links themselves, so `fill` can claim
  // them and not build them again as subqueries.
  std::vector<Node*> stack{q->get(Slot::Expression), q->get(Slot::This)};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (!continues_chain(n))
      continue;
    out.push_back(n);
    stack.push_back(n->get(Slot::Expression));
    stack.push_back(n->get(Slot::This));
  }
  return out;
}

// Strips Subquery and Cte wrappers down to a query; any other node, or null, gives nullptr.
Node* unwrap_query(Node* node) {
  while (node) {
    if (is_query(node->kind))
      return node;
    if (node->kind == Kind::Subquery || node->kind == Kind::Cte) {
      node = node->get(Slot::This);
      continue;
    }
    return nullptr;
  }
  return nullptr;
}

class ScopeBuilder {
public:
  explicit ScopeBuilder(ScopeTree& tree) : tree_(tree) {}

  Scope* create(Node* query, ScopeKind kind, Scope* parent) {
    // The tree owns each scope through a unique_ptr, so the returned pointer stays valid as
    // `owned_` grows.
    tree_.owned_.push_back(std::make_unique<Scope>(query, kind, parent));
    return tree_.owned_.back().get();
  }

  Scope* build(Node* query, ScopeKind kind, Scope* parent, int depth) {
    Scope* s = create(query, kind, parent);
    fill(s, depth);
    return s;
  }

  void fill(Scope* s, int depth) {
    // The depth limit bounds recursion; exceeding it throws OptimizeError.
    if (depth > MAX_SCOPE_DEPTH)
      throw OptimizeError("Query is nested too deeply");
    Node* q = s->expression_;
    // CTEs are built first, so that a table source can find its CTE's scope through `cte`.
    if (Node* with = q->get(Slot::With))
      add_ctes(s, with, depth);
    // Holds queries already built as branches or derived tables, so the walk below does not build
    // them again as subqueries.
    std::vector<Node*> claimed;
    if (is_set_operation(q->kind)) {
      for (Node* branch : set_branches(q)) {
        claimed.push_back(branch);
        s->branches_.push_back(build(branch, ScopeKind::SetBranch, s, depth + 1));
      }
      // Operands of a flattened chain are claimed too.
      for (Node* n : chain_links(q))
        claimed.push_back(n);
    } else if (q->kind == Kind::Select) {
      if (Node* from = q->get(Slot::From))
        add_source(s, from->get(Slot::This), claimed, depth);
      for (Node* join : q->list(Slot::Joins))
        add_source(s, join->get(Slot::This), claimed, depth);
      for (Node* lat : q->list(Slot::Laterals))
        add_source(s, lat, claimed, depth);
    } else if (q->kind == Kind::PivotQuery) {
      add_source(s, q->get(Slot::This), claimed, depth);
    }
    // Subqueries in expressions.
    std::vector<Node*> nested;
    walk_level(
        q, [](Node*) {},
        [&](Node* b) {
          if (is_query(b->kind))
            nested.push_back(b);
        });
    for (Node* b : nested) {
      if (std::find(claimed.begin(), claimed.end(), b) != claimed.end())
        continue;
      s->subqueries_.push_back(build(b, ScopeKind::Subquery, s, depth + 1));
    }
    // Appended after all children, so `order_` is post-order.
    tree_.order_.push_back(s);
  }

  void add_ctes(Scope* s, Node* with, int depth) {
    // A recursive CTE registers its name before its body is filled, so the body can refer to it.
    // Otherwise the name is registered afterwards, so a same-named reference in the body resolves
    // to an earlier or outer one.
    bool recursive = with->has(flag::RECURSIVE);
    for (Node* cte : with->list(Slot::Expressions)) {
      Node* body = unwrap_query(cte->get(Slot::This));
      // A CTE whose body is not a query gets no scope.
      if (!body)
        continue;
      std::string name(cte->alias());
      Scope* child = create(body, ScopeKind::Cte, s);
      if (recursive)
        s->cte_names_.emplace_back(name, child);
      fill(child, depth + 1);
      if (!recursive)
        s->cte_names_.emplace_back(name, child);
      s->ctes_.push_back(child);
    }
  }

  void add_source(Scope* s, Node* item, std::vector<Node*>& claimed, int depth) {
    if (!item)
      return;
    // Depth grows for the recursion, but the inner sources join this same scope.
    if (item->kind == Kind::JoinedTable) {
      // The sources inside the parentheses are read by the enclosing query directly.
      add_source(s, item->get(Slot::This), claimed, depth + 1);
      for (Node* join : item->list(Slot::Joins))
        add_source(s, join->get(Slot::This), claimed, depth + 1);
      for (Node* lat : item->list(Slot::Laterals))
        add_source(s, lat, claimed, depth + 1);
      return;
    }
    Source src;
    src.node = item;
    switch (item->kind) {
    case Kind::Table: {
      src.name = source_alias(item);
      if (src.name.empty())
        src.name = std::string(item->name());
      // Only an unqualified name can refer to a CTE; with no CTE of that name the scope stays
      // null.
      if (!item->get(Slot::Db) && !item->get(Slot::Catalog))
        src.scope = s->cte(item->name());
      break;
    }
    case Kind::Subquery:
    case Kind::Lateral: {
      Node* inner = item->get(Slot::This);
      src.name = source_alias(item);
      if (Node* q = unwrap_query(inner)) {
        // Claimed so the expression walk skips it; the derived scope is also recorded in
        // `derived_`.
        claimed.push_back(q);
        src.scope = build(q, ScopeKind::DerivedTable, s, depth + 1);
        s->derived_.push_back(src.scope);
      } else if (src.name.empty()) {
        // A LATERAL over a non-query without an alias takes its function's name.
        src.name = function_name(inner);
      }
      break;
    }
    case Kind::TableFunction:
      src.name = source_alias(item);
      if (src.name.empty())
        src.name = function_name(item->get(Slot::This));
      break;
    // These take only their alias as name, which may stay empty.
    default: // UNNEST, VALUES
      src.name = source_alias(item);
      break;
    }
    s->selected_.push_back(std::move(src));
  }

private:
  ScopeTree& tree_;
};

ScopeTree build_scope(Node* expression) {
  ScopeTree tree;
  Node* q = unwrap_query(expression);
  if (!q)
    return tree;
  ScopeBuilder builder(tree);
  builder.build(q, ScopeKind::Root, nullptr, 0);
  return tree;
}

bool Source::adds_no_columns() const {
  // The source must hang directly under a Join whose text has SEMI or ANTI as a word, at the start
  // or after a space: "LEFT SEMI" and "ANTI" both match.
  const Node* join = node ? node->parent : nullptr;
  if (!join || join->kind != Kind::Join)
    return false;
  std::string_view words = join->text;
  for (std::string_view w : {"SEMI", "ANTI"}) {
    size_t at = words.find(w);
    if (at != std::string_view::npos && (at == 0 || words[at - 1] == ' '))
      return true;
  }
  return false;
}

const Source* Scope::selected_source(std::string_view name) const {
  // Returns the first source with this name.
  for (const Source& s : selected_)
    if (s.name == name)
      return &s;
  return nullptr;
}

Scope* Scope::cte(std::string_view name) const {
  // The nearest scope is searched first, and within a scope the most recently registered name
  // wins.
  for (const Scope* s = this; s; s = s->parent_) {
    for (auto it = s->cte_names_.rbegin(); it != s->cte_names_.rend(); ++it)
      if (it->first == name)
        return it->second;
  }
  return nullptr;
}

std::span<Node* const> Scope::joins() const {
  // Only a SELECT has joins; set operations and PIVOT statements give none.
  if (expression_->kind != Kind::Select)
    return {};
  return expression_->list(Slot::Joins);
}

std::vector<Node*> Scope::pivots() const {
  std::vector<Node*> out;
  for (const Source& s : selected_)
    for (Node* p : s.node->list(Slot::Pivots))
      out.push_back(p);
  return out;
}

const std::vector<Node*>& Scope::columns() {
  if (columns_)
    return *columns_;
  // Breadth-first over this level, carrying whether a node sits under a PIVOT (or
  // MATCH_RECOGNIZE) and the nearest enclosing lambda, so that no column walks its ancestors.
  struct Item {
    Node* node;
    bool in_pivot;
    const Node* lambda;
  };
  std::vector<Node*> out;
  Node* root = expression_;
  breadth_first(Item{root, false, nullptr}, [&](const Item it, std::vector<Item>& queue) {
    Node* n = it.node;
    if (n->kind == Kind::Column) {
      const Node* t = n->get(Slot::This);
      bool star = t && t->kind == Kind::Star;
      // Star columns, columns under a PIVOT or MATCH_RECOGNIZE, and lambda or comprehension
      // parameters are left out.
      if (!star && !it.in_pivot && !(it.lambda && is_lambda_parameter(n, root)))
        out.push_back(n);
    }
    // MATCH_RECOGNIZE reads its input's columns through pattern symbols (down.price), which
    // name no source of this level.
    bool in_pivot = it.in_pivot || n->kind == Kind::Pivot || n->kind == Kind::MatchRecognize;
    // The nearest lambda is passed down, so the ancestor walk in `is_lambda_parameter` runs only
    // for columns that have one.
    const Node* lambda = n->kind == Kind::Lambda || n->kind == Kind::Comprehension ? n : it.lambda;
    for (size_t i = 0; i < n->kids.size(); ++i) {
      Node* k = n->kids[i];
      Slot slot = n->kid_slots[i];
      // Stays within this level: WITH clauses and nested queries are their own scopes.
      if (slot == Slot::With || is_boundary(k, root))
        continue;
      // EXCEPT and RENAME of a star name columns rather than read them.
      if (n->kind == Kind::Star && (slot == Slot::Except || slot == Slot::Rename))
        continue;
      queue.push_back({k, in_pivot, lambda});
    }
  });
  columns_ = std::move(out);
  return *columns_;
}

std::vector<Node*> Scope::external_columns() {
  std::vector<Node*> out;
  for (Node* c : columns()) {
    std::string_view t = c->table_name();
    // A column is external when its qualifier names no source of this level, such as o.x read
    // inside a subquery.
    if (!t.empty() && !selected_source(t))
      out.push_back(c);
  }
  return out;
}

std::vector<Node*> Scope::unqualified_columns() {
  std::vector<Node*> out;
  // The PIVOT statement reads one source and takes no qualifiers.
  if (expression_->kind == Kind::PivotQuery)
    return out;
  for (Node* c : columns()) {
    // Output references, value-table reads and whole-row references are not source columns, so
    // they are excluded.
    if (!c->table_name().empty() || is_output_reference(c) || reads_value_table(c) ||
        reads_table_value(c))
      continue;
    out.push_back(c);
  }
  return out;
}

bool Scope::is_lateral() const {
  if (kind_ != ScopeKind::DerivedTable)
    return false;
  // A derived table is lateral when the dialect makes every derived table lateral, or when a
  // LATERAL encloses it through Subquery wrappers only.
  if (expression_->owner && dialect_spec(expression_->owner->dialect()).lateral_derived_tables)
    return true;
  for (const Node* p = expression_->parent; p; p = p->parent) {
    if (p->kind == Kind::Lateral)
      return true;
    if (p->kind != Kind::Subquery)
      return false;
  }
  return false;
}

bool Scope::sees_enclosing() const {
  switch (kind_) {
  case ScopeKind::Subquery:
    return true;
  case ScopeKind::DerivedTable:
    return is_lateral();
  case ScopeKind::SetBranch:
    // A set branch sees the enclosing query only when its set operation's own scope does.
    return parent_ && parent_->sees_enclosing();
  default:
    return false;
  }
}

bool Scope::is_correlated_subquery() {
  // A scope is correlated when it can see enclosing levels and some external column's qualifier
  // names a source of any ancestor scope.
  if (!parent_ || !sees_enclosing())
    return false;
  for (Node* c : external_columns()) {
    std::string_view t = c->table_name();
    for (const Scope* p = parent_; p; p = p->parent_)
      if (p->selected_source(t))
        return true;
  }
  return false;
}

std::vector<Node*> Scope::find_all(std::initializer_list<Kind> kinds) const {
  std::vector<Node*> out;
  // Includes the root and every node of this level, but nothing inside nested queries.
  walk_level(
      expression_,
      [&](Node* n) {
        if (std::find(kinds.begin(), kinds.end(), n->kind) != kinds.end())
          out.push_back(n);
      },
      [](Node*) {});
  return out;
}

void Scope::rename_source(const Node* item, std::string name) {
  // Renames each source whose node is `item`.
  for (Source& s : selected_)
    if (s.node == item)
      s.name = std::move(name);
}

void Scope::replace(Node* node, Node* replacement) {
  // Calls `clear_cache` after the edit, since `columns` caches nodes collected before it.
  node->replace(replacement);
  clear_cache();
}

std::optional<std::vector<std::string>> Scope::output_names() const {
  return query_output_names(expression_);
}

bool Scope::reads_value_table(const Node* column) const {
  if (!column->table_name().empty())
    return false;
  // FROM t.arr AS e AT i: i is the element's index, a value of its own
  for (const Source& s : selected_) {
    // For FROM t.arr AS e AT i, the index name i is a value of its own, in any dialect.
    const Node* index = s.node && s.node->kind == Kind::Table ? s.node->get(Slot::Offset) : nullptr;
    if (index && index->name() == column->name())
      return true;
  }
  if (!expression_->owner || !dialect_spec(expression_->owner->dialect()).unnest_value_tables)
    return false;
  std::string_view name = column->name();
  // In dialects that read UNNEST as a value table, an unqualified column named after an UNNEST's
  // alias or offset (with no column list) reads the value itself.
  for (const Source& s : selected_) {
    if (s.node->kind != Kind::Unnest)
      continue;
    const Node* alias = s.node->get(Slot::Alias);
    if (alias && !alias->list(Slot::Columns).empty())
      continue;
    const Node* offset = s.node->get(Slot::Offset);
    if (s.name == name || (offset && offset->name() == name))
      return true;
  }
  return false;
}

bool Scope::reads_table_value(const Node* column) const {
  if (!expression_->owner || !dialect_spec(expression_->owner->dialect()).table_value_refs)
    return false;
  // In dialects with whole-row references, an unqualified column that names a source reads that
  // source's whole row.
  return column->table_name().empty() && selected_source(column->name());
}

bool Scope::is_output_reference(const Node* column) const {
  if (!column->table_name().empty())
    return false;
  const Node* order = expression_->get(Slot::Order);
  if (!order)
    return false;
  // In a set operation, any unqualified column under ORDER BY names an output.
  if (is_set_operation(expression_->kind)) {
    for (const Node* p = column->parent; p; p = p->parent)
      if (p == order)
        return true;
    return false;
  }
  const Node* ordered = column->parent;
  // In a SELECT, the column must itself be an ORDER BY item that matches a select alias. SELECT a
  // + 1 AS b ... ORDER BY b qualifies, but ORDER BY b + 1 does not.
  if (!ordered || ordered->kind != Kind::Ordered || ordered->parent != order)
    return false;
  for (const Node* p : expression_->list(Slot::Expressions))
    if (p->kind == Kind::Alias && p->alias() == column->name())
      return true;
  return false;
}

} // namespace vellumark::sql
