// Generator: marked arguments (VARIADIC, NAME, *COLUMNS), list comprehensions and the PIVOT
// statement.
#include "sql/syntax/generator_impl.hpp"

namespace vellumark::sql {

// Writes marked arguments, list comprehensions and PIVOT or UNPIVOT statements. prefixed writes
// the mark held in text and then the marked node, with a space after every mark except "*", so a
// star binds directly to what follows. comprehension writes [expr FOR vars IN source IF cond], and
// leaves out IF when the Where slot is empty. pivot_query writes an optional WITH, the statement
// word, then ON, INTO NAME ... VALUE, USING and the GROUP, ORDER and LIMIT parts, each only when
// its slot holds something.
void Generator::prefixed(const Node* n) {
  word(n->text);
  if (n->text != "*")
    word(" ");
  gen(n->get(Slot::This));
}

void Generator::comprehension(const Node* n) {
  word("[");
  gen(n->get(Slot::This));
  word(" FOR ");
  list(n->list(Slot::Expressions));
  word(" IN ");
  gen(n->get(Slot::Expression));
  if (const Node* cond = n->get(Slot::Where)) {
    word(" IF ");
    gen(cond);
  }
  word("]");
}

void Generator::pivot_query(const Node* n) {
  if (const Node* w = n->get(Slot::With)) {
    gen(w);
    word(" ");
  }
  // A text that is set holds the statement word as written; otherwise the UNPIVOT flag chooses the
  // word.
  if (!n->text.empty())
    word(n->text);
  else
    word(n->has(flag::UNPIVOT) ? "UNPIVOT" : "PIVOT");
  word(" ");
  gen(n->get(Slot::This));
  if (!n->list(Slot::On).empty()) {
    word(" ON ");
    list(n->list(Slot::On));
  }
  if (const Node* name = n->get(Slot::Name)) {
    word(" INTO NAME ");
    gen(name);
    word(" VALUE ");
    list(n->list(Slot::Values));
  }
  if (!n->list(Slot::Using).empty()) {
    word(" USING ");
    list(n->list(Slot::Using));
  }
  for (Slot s : {Slot::Group, Slot::Order, Slot::Limit}) {
    if (const Node* part = n->get(s)) {
      word(" ");
      gen(part);
    }
  }
}

} // namespace vellumark::sql
