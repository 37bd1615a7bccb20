// Snowflake explains as JSON, with the bytes the query would scan.
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse::records {
const WarehouseRecord SNOWFLAKE{.dialect = foundation::DBTDialect::SNOWFLAKE,
                                .explain_opening = "EXPLAIN USING JSON (\n",
                                .plan = PlanReading::BytesAssigned,
                                .message_after_code = true,
                                .column_name_key = "name",
                                .column_type_key = "type"};
}
