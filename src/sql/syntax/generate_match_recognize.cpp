// MATCH_RECOGNIZE (see parse_match_recognize.cpp): clauses in their fixed order, the pattern as
// it was written.
#include "sql/syntax/generator_impl.hpp"

namespace vellumark::sql {

// Writes a MATCH_RECOGNIZE clause in this fixed order: PARTITION BY, ORDER BY, MEASURES, the
// rows-per-match text and AFTER MATCH SKIP, each optional. PATTERN and DEFINE follow and are
// always written, and an alias comes last. The clause lambda writes a space before every clause
// except the first. Each DEFINE entry is written as its Alias slot AS its This slot, with commas
// between entries.
void Generator::match_recognize(const Node* n) {
  word("MATCH_RECOGNIZE (");
  bool first = true;
  auto clause = [&](std::string_view w) {
    if (!first)
      word(" ");
    first = false;
    word(w);
  };
  if (auto partition = n->list(Slot::Partition); !partition.empty()) {
    clause("PARTITION BY ");
    list(partition);
  }
  if (const Node* order = n->get(Slot::Order)) {
    // The empty word only adds the separating space; the order node writes its own ORDER BY.
    clause("");
    gen(order);
  }
  if (auto measures = n->list(Slot::Expressions); !measures.empty()) {
    clause("MEASURES ");
    list(measures);
  }
  if (const Node* rows = n->get(Slot::Rows))
    clause(rows->text);
  if (const Node* skip = n->get(Slot::Skip)) {
    clause("AFTER MATCH SKIP ");
    word(skip->text);
    if (const Node* to = n->get(Slot::To)) {
      word(" ");
      gen(to);
    }
  }
  clause("PATTERN (");
  gen(n->get(Slot::Pattern));
  word(") DEFINE ");
  bool later = false;
  for (const Node* d : n->list(Slot::Define)) {
    if (later)
      word(", ");
    later = true;
    gen(d->get(Slot::Alias));
    word(" AS ");
    gen(d->get(Slot::This));
  }
  word(")");
  alias_after(n->get(Slot::Alias));
}

} // namespace vellumark::sql
