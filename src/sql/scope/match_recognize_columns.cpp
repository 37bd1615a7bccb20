/*
 * Lists the MATCH_RECOGNIZE output names from the rows-per-match choice, the partition, the
 * measures and any alias column list; any name that cannot be known makes the result nullopt.
 */
#include "sql/scope/match_recognize_columns.hpp"

namespace vellumark::sql {

std::optional<std::vector<std::string>>
match_recognize_output_columns(const Node* match, const std::vector<std::string>* input) {
  const Node* rows = match->get(Slot::Rows);
  // A missing rows clause counts as one row per match.
  const bool all_rows = rows && rows->text.starts_with("ALL");
  std::vector<std::string> out;
  if (all_rows) {
    if (!input)
      return std::nullopt;
    out = *input;
  } else {
    for (const Node* p : match->list(Slot::Partition)) {
      if (p->kind != Kind::Column)
        return std::nullopt;
      out.emplace_back(p->name());
    }
  }
  for (const Node* measure : match->list(Slot::Expressions)) {
    std::string_view name = measure->output_name();
    if (name.empty())
      return std::nullopt;
    out.emplace_back(name);
  }
  // A column list on the alias renames the outputs in order.
  if (const Node* alias = match->get(Slot::Alias)) {
    auto names = alias->list(Slot::Columns);
    // Renaming stops at the shorter list: two alias names over four outputs rename the first two,
    // and extra names are ignored.
    for (size_t i = 0; i < names.size() && i < out.size(); ++i)
      out[i] = names[i]->name();
  }
  return out;
}

} // namespace vellumark::sql
