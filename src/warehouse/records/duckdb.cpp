// A plain EXPLAIN; a saved plan means the warehouse accepted the SQL. The database is a file
// that one process opens at a time, named by the file; its default schema is "main".
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse::records {
const WarehouseRecord DUCKDB{.dialect = foundation::DBTDialect::DUCKDB,
                             .table_copy =
                                 "CREATE OR REPLACE TABLE <clone> AS SELECT * FROM <original>;",
                             .database_from_file = true,
                             .default_schema = "main",
                             .single_process = true};
}
