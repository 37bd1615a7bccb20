// Joins in parentheses used as one source.
#include "sql/syntax/generator_impl.hpp"

namespace vellumark::sql {

void Generator::joined_table(const Node* n) {
  word("(");
  gen(n->get(Slot::This));
  for (const Node* j : n->list(Slot::Joins))
    gen(j);
  for (const Node* l : n->list(Slot::Laterals)) {
    word(" ");
    gen(l);
  }
  word(")");
  source_suffixes(n);
}

} // namespace vellumark::sql
