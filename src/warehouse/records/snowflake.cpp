// Snowflake explains as JSON, with the bytes the query would scan. A schema is cloned whole;
// plain names stay unquoted so that they fold to upper case.
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse::records {
const WarehouseRecord SNOWFLAKE{.dialect = foundation::DBTDialect::SNOWFLAKE,
                                .explain_opening = "EXPLAIN USING JSON (\n",
                                .plan = PlanReading::BytesAssigned,
                                .message_after_code = true,
                                .column_name_key = "name",
                                .column_type_key = "type",
                                .quote_plain_names = false,
                                .backslash_escapes = true,
                                .table_copy = "",
                                .drop_suffix = ";"};
}
