// A join's USING column that the catalog lists for none of the sources before the join would
// end the model ("Cannot automatically join"), yet the warehouse ran it: the catalog is only
// stale. When a single project relation stands before the join, the column is its and the
// joined relation's.
#pragma once
#include "sql/scope/schema.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {

// `schema` with each such USING column added to both relations of its join; unchanged
// where the sources before a join are several, or not all project relations of the schema.
sql::SchemaMapping with_using_gaps_filled(const sql::Node* ast_, sql::SchemaMapping schema);

} // namespace vellumark::lineage
