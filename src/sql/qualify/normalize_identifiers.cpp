#include "sql/qualify/normalize_identifiers.hpp"

#include <unordered_set>

namespace vellumark::sql {
namespace {

bool is_table_part(const Node* id) {
  const Node* p = id->parent;
  if (!p || p->kind != Kind::Table)
    return false;
  Slot s = id->slot_in_parent();
  return s == Slot::Catalog || s == Slot::Db || s == Slot::This;
}

} // namespace

Node* normalize_identifiers(Node* root, Dialect dialect) {
  const IdentifierCase& rule = dialect_spec(dialect).identifier_case;
  std::vector<Node*> ids = find_all(root, Kind::Identifier);
  // Where table paths keep their case, a one-part name that refers to a CTE is still an alias
  // name and folds like one.
  std::unordered_set<std::string> cte_names;
  if (rule.tables_keep_case) {
    for (Node* cte : find_all(root, Kind::Cte))
      cte_names.insert(fold_case(cte->alias(), rule.unquoted));
  }
  for (Node* id : ids) {
    // Keyword-argument names (input => ...) are syntax, not names.
    if (id->parent && id->parent->kind == Kind::Kwarg && id->slot_in_parent() == Slot::This)
      continue;
    // An UNPIVOT value written as a string ('Q1') is data: its case stays.
    if (id->has(flag::STRING))
      continue;
    bool quoted = id->has(flag::QUOTED);
    bool table = is_table_part(id);
    if (table && rule.tables_keep_case && !cte_names.empty() && !id->parent->get(Slot::Db)) {
      std::string folded = fold_case(id->text, rule.unquoted);
      if (cte_names.count(folded)) {
        id->text = std::move(folded);
        continue;
      }
    }
    id->text = normalize_name(id->text, quoted, dialect, table);
  }
  return root;
}

} // namespace vellumark::sql
