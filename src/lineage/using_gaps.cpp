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

// A table named by its placeholder alone, as the project's relations are.
bool is_project_relation(const Node* source) {
  return source != nullptr && source->is(Kind::Table) && source->get(Slot::Db) == nullptr;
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
    if (!is_project_relation(before) || columns_of(schema, before->name()) == nullptr)
      continue;
    // USING names a column of both sides.
    const Node* joined = joins[0]->get(Slot::This);
    for (const Node* side : {before, joined}) {
      sql::ColumnTypes* columns = is_project_relation(side) ? columns_of(schema, side->name())
                                                            : nullptr;
      if (columns == nullptr)
        continue;
      for (const Node* entry : joins[0]->list(Slot::Using))
        if (!entry->name().empty() && !lists(*columns, entry->name()))
          columns->emplace_back(std::string(entry->name()), "UNKNOWN");
    }
  }
  return schema;
}

} // namespace vellumark::lineage
