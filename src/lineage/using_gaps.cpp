#include "lineage/using_gaps.hpp"

#include <algorithm>

#include "sql/dialects/name_case.hpp"

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

sql::ColumnTypes* columns_of(sql::SchemaMapping& schema, std::string_view table) {
  for (auto& [name, columns] : schema)
    if (name == table)
      return &columns;
  return nullptr;
}

// Catalog names and written names may differ in case only.
bool lists(const sql::ColumnTypes& columns, std::string_view column) {
  const std::string wanted = sql::fold_case(column, sql::CaseFold::Lower);
  return std::any_of(columns.begin(), columns.end(), [&](const auto& c) {
    return sql::fold_case(c.first, sql::CaseFold::Lower) == wanted;
  });
}

} // namespace

sql::SchemaMapping with_using_gaps_filled(const Node* ast_, sql::SchemaMapping schema) {
  for (Node* select : sql::find_all(const_cast<Node*>(ast_), Kind::Select)) {
    const Node* from = select->get(Slot::From);
    const auto joins = select->list(Slot::Joins);
    if (from == nullptr || joins.size() != 1 || joins[0]->list(Slot::Using).empty())
      continue;
    // Only `a JOIN b USING (...)`: with more sources before the join the column could be any's.
    const Node* before = from->get(Slot::This);
    if (before == nullptr || !before->is(Kind::Table) || before->get(Slot::Db) != nullptr)
      continue;
    sql::ColumnTypes* columns = columns_of(schema, before->name());
    if (columns == nullptr)
      continue;
    for (const Node* entry : joins[0]->list(Slot::Using))
      if (!entry->name().empty() && !lists(*columns, entry->name()))
        columns->emplace_back(std::string(entry->name()), "UNKNOWN");
  }
  return schema;
}

} // namespace vellumark::lineage
