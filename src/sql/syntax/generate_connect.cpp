// Hierarchical queries (see parse_connect.cpp) and their prefix words PRIOR and CONNECT_BY_ROOT.
#include "sql/syntax/generator_impl.hpp"
#include "sql/syntax/operators.hpp"

namespace vellumark::sql {

void Generator::connect(const Node* n) {
  const Node* start = n->get(Slot::Start);
  if (start && !n->has(flag::ALT)) {
    word("START WITH ");
    gen(start);
    word(" ");
  }
  word("CONNECT BY ");
  gen(n->get(Slot::Expression));
  if (start && n->has(flag::ALT)) {
    word(" START WITH ");
    gen(start);
  }
}

void Generator::prefix_word(const Node* n) {
  word(spelling(n));
  word(" ");
  operand(n->get(Slot::This), right_operand_min(n));
}

} // namespace vellumark::sql
