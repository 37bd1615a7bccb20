#include "sql/qualify/quote_identifiers.hpp"

#include "sql/syntax/generator.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

// Names that are syntax rather than references: keyword arguments, lambda parameters and
// positional columns (t.$1; quoted, "$1" would name a column called $1).
bool is_syntax_name(const Node* id) {
  const std::string& t = id->text;
  if (t.size() > 1 && t[0] == '$' && t.find_first_not_of("0123456789", 1) == std::string::npos)
    return true;
  const Node* p = id->parent;
  if (!p)
    return false;
  if (p->kind == Kind::Kwarg)
    return id->slot_in_parent() == Slot::This;
  if (p->kind == Kind::Lambda || p->kind == Kind::Comprehension)
    return id->slot_in_parent() == Slot::Expressions;
  return false;
}

bool is_lambda_variable(const Node* id) {
  const Node* col = id->parent;
  if (!col || col->kind != Kind::Column || col->get(Slot::Table))
    return false;
  for (const Node *from = col, *p = col->parent; p; from = p, p = p->parent) {
    if (p->kind != Kind::Lambda &&
        !(p->kind == Kind::Comprehension && from->slot_in_parent() != Slot::Expression))
      continue;
    for (const Node* param : p->list(Slot::Expressions))
      if (param->text == id->text)
        return true;
  }
  return false;
}

} // namespace

Node* quote_identifiers(Node* root, Dialect dialect, bool identify) {
  const DialectSpec& spec = dialect_spec(dialect);
  bool lambdas = find_first(root, Kind::Lambda) || find_first(root, Kind::Comprehension);
  for (Node* id : find_all(root, Kind::Identifier)) {
    if (id->has(flag::QUOTED) || is_syntax_name(id) || (lambdas && is_lambda_variable(id)))
      continue;
    // A folded table path part (proj.region-us) prints each of its parts quoted where needed.
    if (identify || (!id->has(flag::PATH) && needs_quotes(id->text, spec)) ||
        case_needs_quotes(id->text, dialect))
      id->flags |= flag::QUOTED;
  }
  return root;
}

} // namespace vellumark::sql
