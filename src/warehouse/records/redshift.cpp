// A plain EXPLAIN; a saved plan means the warehouse accepted the SQL. No CLONE statement: the
// rows are copied, and views on the old copy are rebuilt after.
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse::records {
const WarehouseRecord REDSHIFT{.dialect = foundation::DBTDialect::REDSHIFT,
                               .read_only_transaction = true,
                               .describe_opening = "SHOW COLUMNS FROM TABLE ",
                               .column_type_key = "data_type"};
}
