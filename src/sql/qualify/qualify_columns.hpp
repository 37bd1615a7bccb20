// Column qualification: every column of a scope written with the source it comes from.
#pragma once
#include "sql/scope/resolver.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

// Columns the resolver cannot tie to one source stay as they are; column validation or the
// caller reports them. A qualifier that names a column of a source rather than a source
// (struct access written as col.field) is rewritten to source.col.field.
void qualify_columns(Scope& scope, Resolver& resolver);

} // namespace vellumark::sql
