// A project relation read without an alias can still be named by its own table name
// (`select t.a from db.sch.t`). Once the relation is a placeholder that name reads nothing, so
// the placeholder takes it as its alias wherever a column uses it.
#pragma once
#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {

// Gives each unaliased placeholder table the table name its relation was written with, where a
// column of the tree is qualified by that name and no other source of its query level carries it.
void alias_bare_relation_names(sql::Node* root);

} // namespace vellumark::lineage
