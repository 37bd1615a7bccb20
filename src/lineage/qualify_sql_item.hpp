// Column qualification and validation of one model's tree: the schema narrowed to the
// relations the model reads, the qualification pass (again without a schema when columns stay
// unresolved against the catalog), unresolved and ambiguous columns collected as messages that
// name their CTE or the main clause, the optimiser, and the model's error records.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/dialect.hpp"
#include "foundation/error_record.hpp"
#include "foundation/ordered_map.hpp"
#include "sql/optimizer/optimizer.hpp"
#include "sql/scope/schema.hpp"
#include "sql/syntax/ast.hpp"
#include "sql/syntax/errors.hpp"

namespace vellumark::lineage {

// Relation placeholder -> column name -> column type text.
using SchemaReplaced = foundation::OrderedMap<std::string, sql::ColumnTypes>;
using RuleSequence = std::span<const sql::OptimizerRule>;

// The entries of `schema` whose placeholder the tree reads as a table, in `schema`'s order.
sql::SchemaMapping filter_schema(const sql::Node* parsed_sql, const SchemaReplaced& schema);

// The nodes, then the ancestors of the last one from the nearest to the root.
std::vector<const sql::Node*> get_parents(std::vector<const sql::Node*> tpl);
// The name of the innermost CTE that holds the first node, or "" when none does.
std::string get_lowest_cte(const std::vector<const sql::Node*>& tpl);

// Unresolved and ambiguous columns of a qualified tree, as error values, inner scopes first.
std::vector<sql::OptimizeError> validate_qualify_columns_errors(sql::Node* expression);

struct QualifiedItem {
  sql::Node* tree = nullptr;
  std::vector<sql::OptimizeError> errors;
};

// Qualifies with the filtered catalog schema; when columns stay unresolved or ambiguous,
// qualifies the result again without a schema and reports what is left then. Throws what the
// qualification pass throws.
QualifiedItem qualify_sql_item(sql::Node* expression, const sql::SchemaMapping& filtered_schema,
                               foundation::DBTDialect dialect);

// The names of a rule sequence, for error contexts.
std::vector<std::string> rule_names(RuleSequence rules);

// One OPTIMIZE_ERROR record per qualification error, all with the model's node id and context.
std::vector<foundation::VellumarkCliError>& process_qualification_errors(
    std::vector<foundation::VellumarkCliError>& errors,
    const std::vector<sql::OptimizeError>& qualification_errors, std::string_view relation_name,
    const std::string& current_sql, foundation::DBTDialect dialect, RuleSequence func_rules,
    const foundation::OrderedMap<std::string, std::string>& node_lookup_inv);

// The optimised tree; the tree itself when there are no rules.
sql::Node* optimize_sql_item(sql::Node* expression, const sql::SchemaMapping& filtered_schema,
                             foundation::DBTDialect dialect, RuleSequence rules);

// Appends one record of `error_type` with the message `message`.
void build_cli_error(std::vector<foundation::VellumarkCliError>& errors,
                     foundation::VellumarkErrorType error_type,
                     const foundation::OrderedMap<std::string, std::string>& node_lookup_inv,
                     std::string_view relation_name, const std::string& current_sql,
                     foundation::DBTDialect dialect, const std::string& message,
                     RuleSequence func_rules);

} // namespace vellumark::lineage
