// Function arguments that are not plain expressions (see parse_table_arguments.cpp).
#include "sql/syntax/generator_impl.hpp"

namespace vellumark::sql {

void Generator::having_max(const Node* n) {
  gen(n->get(Slot::This));
  word(" HAVING ");
  word(n->text);
  word(" ");
  gen(n->get(Slot::Expression));
}

void Generator::table_argument(const Node* n) {
  word(n->text);
  word(" ");
  gen(n->get(Slot::This));
}

} // namespace vellumark::sql
