/*
 * Recognises NATURAL joins by their text. It turns each into a USING join on the columns the
 * joined source shares with earlier sources.
 */
#include "sql/qualify/natural_join.hpp"

#include <algorithm>
#include <string_view>

#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

constexpr std::string_view NATURAL = "NATURAL";

} // namespace

bool is_natural_join(const Node* join) {
  // A join counts as NATURAL when its text begins with the word and it has no ON condition.
  return join->text.rfind(NATURAL, 0) == 0 && !join->get(Slot::On);
}

bool write_natural_using(Node* join, const std::vector<std::string>* join_columns,
                         const std::vector<std::pair<std::string, std::string>>& preceding) {
  if (!join_columns)
    return false;
  std::vector<std::string> shared;
  // Shared columns follow the order of the preceding columns, not the joined source's order.
  for (const auto& [column, source] : preceding)
    if (std::find(join_columns->begin(), join_columns->end(), column) != join_columns->end())
      shared.push_back(column);
  if (shared.empty())
    return false;
  Tree& tree = *join->owner;
  for (const std::string& c : shared)
    join->append(Slot::Using, make_name(tree, c));
  // Drops the word and the space after it. For example, NATURAL LEFT becomes LEFT (rest is "
  // LEFT", then LEFT), and a bare NATURAL becomes empty.
  std::string rest = join->text.substr(NATURAL.size());
  join->text = rest.empty() ? rest : rest.substr(1);
  return true;
}

} // namespace vellumark::sql
