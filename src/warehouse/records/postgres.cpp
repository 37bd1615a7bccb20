// A plain EXPLAIN; a saved plan means the warehouse accepted the SQL. Columns come from
// information_schema. No CLONE statement: the rows are copied, and views on the old copy are
// rebuilt after.
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse::records {
const WarehouseRecord POSTGRES{.dialect = foundation::DBTDialect::POSTGRES,
                               .read_only_transaction = true,
                               .describe_opening = "",
                               .column_type_key = "data_type"};
}
