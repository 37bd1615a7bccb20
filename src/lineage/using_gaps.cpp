#include "lineage/using_gaps.hpp"

#include <algorithm>

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

sql::ColumnTypes* columns_of(sql::SchemaMapping& schema, std::string_view table) {
  for (auto& [name, columns] : schema)
    if (name == table)
      return &columns;
  return nullptr;
}

bool lists(const sql::ColumnTypes& columns, std::string_view column) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const auto& c) { return same_name(c.first, column); });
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
