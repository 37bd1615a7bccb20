// Databricks answers a plan it cannot make with rows instead of an error. Tables are cloned.
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse::records {
const WarehouseRecord DATABRICKS{.dialect = foundation::DBTDialect::DATABRICKS,
                                 .plan = PlanReading::PlanningErrorRows,
                                 .column_name_key = "col_name",
                                 .column_type_key = "data_type",
                                 .identifier_quote = '`',
                                 .backslash_escapes = true,
                                 .table_copy = "CREATE OR REPLACE TABLE <clone> CLONE <original>;"};
}
