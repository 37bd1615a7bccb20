// The SQL toolkit's dialect for a project's warehouse: the one place the two vocabularies meet.
#pragma once
#include "foundation/dialect.hpp"
#include "sql/dialects/dialect.hpp"

namespace vellumark::project {

sql::Dialect to_sql_dialect(foundation::DBTDialect dialect);

} // namespace vellumark::project
