// A join's USING column that the catalog lists for none of the sources before the join would
// end the model ("Cannot automatically join"), yet the warehouse ran it: the catalog is only
// stale. The warehouse takes the column from the one source before the join that holds it.
// Where one source alone may hold it (the others' columns are known without it, or the query
// reads it there by name), the column is that source's and the joined one's; where several
// may, the joined side is bound and the other side is reported.
#pragma once
#include <string>
#include <vector>

#include "sql/scope/schema.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::lineage {

// A USING column that no single source before its join can be shown to hold.
struct UnboundUsing {
  const sql::Node* select;
  std::string column;
  // The source the column was lent to so that qualification could expand the join; its reads
  // of the column are taken back afterwards.
  std::string lent_to;
};

struct UsingGaps {
  sql::SchemaMapping schema; // with the USING columns added where they belong
  std::vector<UnboundUsing> unbound;
};

UsingGaps fill_using_gaps(const sql::Node* root, sql::SchemaMapping schema);

// In the qualified tree, the columns lent for `gaps.unbound` read nothing: each reference
// becomes NULL, so that only the joined side keeps its edges.
void take_back_lent_columns(sql::Node* tree, const UsingGaps& gaps);

} // namespace vellumark::lineage
