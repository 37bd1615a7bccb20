#include "lineage/process_sql_item.hpp"

#include <new>
#include <optional>
#include <unordered_set>

#include "lineage/relation_names.hpp"
#include "lineage/relation_placeholders.hpp"
#include "lineage/tree_transforms.hpp"
#include "project/sql_dialect.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"
#include "sql/syntax/token.hpp"

namespace vellumark::lineage {

using foundation::DBTDialect;
using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

RuleSequence RULES() {
  return sql::optimizer_rules();
}
RuleSequence VALIDATE_RULES() {
  return sql::validate_rules();
}

namespace {

// The text with its tokens, or absent where it cannot be tokenized (the parse reports that).
std::optional<TokenizedSql> try_tokenize(const std::string& compiled_sql, DBTDialect dialect) {
  try {
    return tokenize_sql(compiled_sql, dialect);
  } catch (const sql::SqlError&) {
    return std::nullopt;
  }
}

// Text with no statement at all: empty, blank or comments only.
bool has_no_contents(const std::string& compiled_sql,
                     const std::optional<TokenizedSql>& tokenized) {
  return compiled_sql.empty() || (tokenized && tokenized->tokens.size() == 1);
}

// What the records and the replacement of one model read.
struct ModelContext {
  const foundation::OrderedMap<std::string, std::string>& node_lookup_inv;
  const std::unordered_map<std::string, std::string>& reads;
  const std::unordered_map<std::string, std::string>* written;
};

// Messages name relations as the project does, each problem once.
std::vector<sql::OptimizeError> as_written(const std::vector<sql::OptimizeError>& errors,
                                           const ModelContext& context) {
  std::vector<sql::OptimizeError> out;
  std::unordered_set<std::string> seen;
  for (const auto& error : errors) {
    std::string text = context.written != nullptr ? names_as_written(error.what(), *context.written)
                                                  : std::string(error.what());
    if (seen.insert(text).second)
      out.emplace_back(text);
  }
  return out;
}

// The processed tree of one model. `current_sql` follows the text as it is rewritten, so that a
// failure's record shows the text the failing step worked on.
sql::Node* rewrite_parse_qualify(const std::string& relation_name, TokenizedSql text,
                                 DBTDialect dialect, const ProjectTables& tables,
                                 const ModelContext& context,
                                 std::vector<VellumarkCliError>& errors, RuleSequence func_rules,
                                 std::string& current_sql, std::unique_ptr<sql::Tree>& tree) {
  const sql::Dialect toolkit = project::to_sql_dialect(dialect);
  // The warehouse that folds unquoted names to upper case gets its text in upper case.
  const bool folds_upper =
      sql::dialect_spec(toolkit).identifier_case.unquoted == sql::CaseFold::Upper;
  const bool keeps_case = dialect == DBTDialect::BIGQUERY || dialect == DBTDialect::DATABRICKS;
  if (folds_upper) {
    // Names are replaced while their quotes still say which relation they are; the first
    // parse then writes table names unquoted.
    TokenizedSql replaced = tables.replacer.replace(std::move(text), context.reads);
    auto helper = sql::parse_one(replaced.text, toolkit, std::move(replaced.tokens));
    adj_tree_transform(helper->root(), unquote_table_identifier);
    current_sql = sql::generate(*helper);
    TokenizedSql written = tokenize_sql(current_sql, dialect);
    change_case(written, dialect, /*upper=*/true);
    text = std::move(written);
  } else {
    text = tables.replacer.replace(std::move(text), context.reads);
    if (!keeps_case)
      change_case(text, dialect, /*upper=*/false);
  }
  current_sql = std::move(text.text);
  tree = sql::parse_one(current_sql, toolkit, std::move(text.tokens));
  sql::Node* root = tree->root();
  if (folds_upper)
    adj_tree_transform(root, unquote_identifier);
  sql::SchemaMapping filtered_schema = filter_schema(root, tables.schema_replaced);
  QualifiedItem qualified = qualify_sql_item(root, filtered_schema, dialect);
  tree->set_root(qualified.tree);
  if (!qualified.errors.empty())
    process_qualification_errors(errors, as_written(qualified.errors, context), relation_name,
                                 current_sql, dialect, func_rules, context.node_lookup_inv);
  sql::Node* optimized = qualified.tree;
  if (folds_upper)
    adj_tree_transform(optimized, unquote_identifier);
  optimized = optimize_sql_item(optimized, filtered_schema, dialect, func_rules);
  tree->set_root(optimized);
  if (folds_upper || keeps_case)
    adj_tree_transform(optimized, unquote_identifier);
  return optimized;
}

} // namespace

ProcessedItem process_sql_item(const std::string& relation_name, const std::string& compiled_sql,
                               DBTDialect dialect, const ProjectTables& tables,
                               std::vector<VellumarkCliError>& errors, bool full_optimize,
                               const ModelNames* model) {
  ProcessedItem result;
  const RuleSequence func_rules = full_optimize ? RULES() : VALIDATE_RULES();
  // The model's own node id, also where another node shares its relation name.
  foundation::OrderedMap<std::string, std::string> own_id;
  if (model != nullptr)
    own_id.set(relation_name, model->node_id);
  static const std::unordered_map<std::string, std::string> NO_READS;
  const ModelContext context{model != nullptr ? own_id : tables.node_lookup_inv,
                             model != nullptr ? model->reads : NO_READS,
                             model != nullptr ? model->written : nullptr};
  std::optional<TokenizedSql> tokenized = try_tokenize(compiled_sql, dialect);
  if (has_no_contents(compiled_sql, tokenized)) {
    build_cli_error(errors, VellumarkErrorType::NO_CONTENTS_ERROR, context.node_lookup_inv,
                    relation_name, compiled_sql, dialect, "Model has no contents", func_rules);
    return result;
  }
  std::string current_sql = compiled_sql;
  auto fail = [&](VellumarkErrorType type, const std::string& message) {
    build_cli_error(errors, type, context.node_lookup_inv, relation_name, current_sql, dialect,
                    message, func_rules);
    return ProcessedItem{};
  };
  // Whatever goes wrong in one model, writing its text included, is that model's record.
  try {
    std::unique_ptr<sql::Tree> tree;
    // Text that cannot be tokenized fails here, as the model's parse error.
    TokenizedSql source = tokenized ? std::move(*tokenized) : tokenize_sql(compiled_sql, dialect);
    sql::Node* root = rewrite_parse_qualify(relation_name, std::move(source), dialect, tables,
                                            context, errors, func_rules, current_sql, tree);
    const std::string* placeholder =
        model != nullptr ? &model->placeholder : tables.find_replace_dict.find(relation_name);
    const std::string key = placeholder != nullptr ? *placeholder : relation_name;
    std::string text = sql::generate(root, project::to_sql_dialect(dialect), /*comments=*/true);
    adj_tree_transform(root, remove_comments);
    result.compiled_sql_replaced.set(key, std::move(text));
    result.compiled_ast_replaced.set(key, std::move(tree));
    return result;
  } catch (const sql::OptimizeError& e) {
    return fail(VellumarkErrorType::OPTIMIZE_ERROR, e.what());
  } catch (const sql::ParseError& e) {
    return fail(VellumarkErrorType::PARSE_ERROR, e.what());
  } catch (const std::bad_alloc&) {
    return fail(VellumarkErrorType::MISCELLANEOUS_ERROR, "Model is too large to analyse");
  } catch (const std::exception& e) {
    return fail(VellumarkErrorType::MISCELLANEOUS_ERROR, e.what());
  }
}

} // namespace vellumark::lineage
