// Table-select isolation: in a query that reads several sources, each table that the schema
// knows is read through its own SELECT * subquery, so later rules can treat every source alike.
#pragma once
#include "sql/scope/schema.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

// Tables must carry aliases (table qualification runs first).
Node* isolate_table_selects(Node* root, const Schema& schema);

} // namespace vellumark::sql
