#include "sql/scope/query_output_names.hpp"

#include <algorithm>
#include <string_view>

#include "sql/dialects/name_case.hpp"
#include "sql/scope/pivot_columns.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

std::string generated_output_name(size_t position, Dialect dialect) {
  return normalize_name("_col_" + std::to_string(position), false, dialect);
}

namespace {

using Names = std::vector<std::string>;

std::optional<Names> select_output_names(const Node* q) {
  Names names;
  size_t i = 0;
  for (const Node* p : q->list(Slot::Expressions)) {
    const std::string_view name = p->output_name();
    if (name == "*" && p->kind != Kind::Alias)
      return std::nullopt;
    if (name.empty())
      names.push_back(generated_output_name(i, q->owner->dialect()));
    else
      names.emplace_back(name);
    ++i;
  }
  return names;
}

bool contains(const Names& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The side word of a by-name set operation decides which names it keeps: INNER the shared ones,
// LEFT the left input's, FULL (or OUTER alone) all of them. Plain CORRESPONDING matches like
// INNER; plain BY NAME and STRICT CORRESPONDING keep all names (where the warehouse demands
// equal name sets, that is the left's).
enum class Match { Inner, Left, Full };

Match match_of(const Node* op) {
  std::string_view side = op->text;
  if (side.rfind("INNER", 0) == 0)
    return Match::Inner;
  if (side.rfind("LEFT", 0) == 0)
    return Match::Left;
  if (side.rfind("FULL", 0) == 0 || side == "OUTER")
    return Match::Full;
  return op->has(flag::ALT) && !op->has(flag::STRICT) ? Match::Inner : Match::Full;
}

Names combine(Names left, const Names& right, Match match) {
  switch (match) {
  case Match::Left:
    return left;
  case Match::Inner: {
    Names out;
    for (std::string& n : left)
      if (contains(right, n))
        out.push_back(std::move(n));
    return out;
  }
  case Match::Full:
    for (const std::string& n : right)
      if (!contains(left, n))
        left.push_back(n);
    return left;
  }
  return left;
}

} // namespace

std::optional<Names> query_output_names(const Node* query) {
  // Chains are left-deep: walk down the left operands, then combine from the innermost up.
  std::vector<const Node*> ops;
  const Node* q = query;
  while (q && is_set_operation(q->kind)) {
    ops.push_back(q);
    q = unwrap_query(q->get(Slot::This));
  }
  if (q && q->kind == Kind::PivotQuery && ops.empty())
    return pivot_statement_output_columns(q, nullptr, q->owner->dialect());
  if (!q || q->kind != Kind::Select)
    return std::nullopt;
  std::optional<Names> names = select_output_names(q);
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    const Node* op = *it;
    if (!op->has(flag::BY_NAME))
      continue;
    // BY NAME ON (...) / CORRESPONDING BY (...): the listed names in list order, whatever the
    // side word and the branches hold.
    if (auto listed = op->list(Slot::Using); !listed.empty()) {
      names.emplace();
      for (const Node* c : listed)
        names->emplace_back(c->name());
      continue;
    }
    if (!names)
      return std::nullopt;
    Match match = match_of(op);
    if (match == Match::Left)
      continue;
    const Node* right = unwrap_query(op->get(Slot::Expression));
    std::optional<Names> right_names = right ? query_output_names(right) : std::nullopt;
    if (!right_names)
      return std::nullopt;
    names = combine(std::move(*names), *right_names, match);
  }
  return names;
}

} // namespace vellumark::sql
