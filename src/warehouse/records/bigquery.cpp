// BigQuery validates by a dry run through dbt's connection, which also gives the bytes, and
// describes a table from its metadata.
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse::records {
const WarehouseRecord BIGQUERY{.dialect = foundation::DBTDialect::BIGQUERY,
                               .dry_run = true,
                               .describe_from_metadata = true};
}
