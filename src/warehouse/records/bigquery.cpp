// BigQuery validates by a dry run through dbt's connection, which also gives the bytes, and
// describes a table from its metadata. Tables are cloned, and the adapter's API tells whether
// a schema or relation exists.
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse::records {
const WarehouseRecord BIGQUERY{.dialect = foundation::DBTDialect::BIGQUERY,
                               .dry_run = true,
                               .describe_from_metadata = true,
                               .identifier_quote = '`',
                               .backslash_escapes = true,
                               .table_copy = "CREATE OR REPLACE TABLE <clone> CLONE <original>;",
                               .catalog_queries = false,
                               .schema_in_database = true};
}
