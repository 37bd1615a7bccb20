// BigQuery validates by a dry run through dbt's connection, which also gives the bytes.
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse::records {
const WarehouseRecord BIGQUERY{.dialect = foundation::DBTDialect::BIGQUERY, .dry_run = true};
}
