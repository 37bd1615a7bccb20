#include "sql/qualify/normalize_identifiers.hpp"

#include <unordered_set>

namespace vellumark::sql {
namespace {

// What each warehouse does with the case of names:
// - PostgreSQL folds unquoted names to lower case; quoted names keep their case.
// - Redshift folds unquoted names to lower case and, by default, quoted names too.
// - Snowflake folds unquoted names to upper case; quoted names keep their case.
// - DuckDB and Databricks resolve every name without regard to case, quoted or not.
// - BigQuery resolves column names and aliases without regard to case; dataset and table
//   names are case-sensitive, so table paths keep their case.
constexpr CaseRule CASE_RULES[] = {
    {Dialect::Neutral, CaseFold::Lower, false, false},
    {Dialect::Postgres, CaseFold::Lower, false, false},
    {Dialect::Redshift, CaseFold::Lower, true, false},
    {Dialect::Snowflake, CaseFold::Upper, false, false},
    {Dialect::DuckDB, CaseFold::Lower, true, false},
    {Dialect::Databricks, CaseFold::Lower, true, false},
    {Dialect::BigQuery, CaseFold::Lower, true, true},
};

std::string fold(std::string_view s, CaseFold f) {
  std::string out(s);
  for (char& c : out) {
    if (f == CaseFold::Lower && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    if (f == CaseFold::Upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  }
  return out;
}

bool is_table_part(const Node* id) {
  const Node* p = id->parent;
  if (!p || p->kind != Kind::Table)
    return false;
  Slot s = id->slot_in_parent();
  return s == Slot::Catalog || s == Slot::Db || s == Slot::This;
}

} // namespace

const CaseRule& case_rule(Dialect dialect) {
  for (const CaseRule& r : CASE_RULES)
    if (r.dialect == dialect)
      return r;
  return CASE_RULES[0];
}

std::string normalize_name(std::string_view name, bool quoted, Dialect dialect, bool is_table) {
  const CaseRule& rule = case_rule(dialect);
  if (is_table && rule.tables_keep_case)
    return std::string(name);
  if (quoted && !rule.quoted_folded)
    return std::string(name);
  return fold(name, rule.unquoted);
}

Node* normalize_identifiers(Node* root, Dialect dialect) {
  const CaseRule& rule = case_rule(dialect);
  std::vector<Node*> ids = find_all(root, Kind::Identifier);
  // Where table paths keep their case, a one-part name that refers to a CTE is still an alias
  // name and folds like one.
  std::unordered_set<std::string> cte_names;
  if (rule.tables_keep_case) {
    for (Node* cte : find_all(root, Kind::Cte))
      cte_names.insert(fold(cte->alias(), rule.unquoted));
  }
  for (Node* id : ids) {
    // Keyword-argument names (input => ...) are syntax, not names.
    if (id->parent && id->parent->kind == Kind::Kwarg && id->slot_in_parent() == Slot::This)
      continue;
    bool quoted = id->has(flag::QUOTED);
    bool table = is_table_part(id);
    if (table && rule.tables_keep_case && !cte_names.empty() && !id->parent->get(Slot::Db)) {
      std::string folded = fold(id->text, rule.unquoted);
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
