#include "lineage/process_sql_item.hpp"

#include <new>
#include <optional>
#include <unordered_set>

#include "lineage/relation_names.hpp"
#include "lineage/relation_placeholders.hpp"
#include "lineage/tree_transforms.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser.hpp"
#include "sql/syntax/token.hpp"

namespace vellumark::lineage {

using foundation::DBTDialect;
using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

RuleSequence RULES() { return sql::optimizer_rules(); }
RuleSequence VALIDATE_RULES() { return sql::validate_rules(); }

namespace {

// The text with its tokens, or absent where it cannot be tokenized (the parse reports that).
std::optional<TokenizedSql> try_tokenize(const std::string& v, DBTDialect dialect) {
  try {
    return tokenize_sql(v, dialect);
  } catch (const sql::SqlError&) {
    return std::nullopt;
  }
}

// Text with no statement at all: empty, blank or comments only.
bool has_no_contents(const std::string& v, const std::optional<TokenizedSql>& tokenized) {
  return v.empty() || (tokenized && tokenized->tokens.size() == 1);
}

// What the records and the replacement of one model read.
struct ModelContext {
  const OrderedTextMap<std::string>& node_lookup_inv;
  const std::unordered_map<std::string, std::string>& reads;
  const std::unordered_map<std::string, std::string>* written;
};

// Messages name relations as the project does, each problem once.
std::vector<sql::OptimizeError> as_written(const std::vector<sql::OptimizeError>& errors,
                                           const ModelContext& context) {
  std::vector<sql::OptimizeError> out;
  std::unordered_set<std::string> seen;
  for (const auto& error : errors) {
    std::string text = context.written != nullptr
                           ? names_as_written(error.what(), *context.written)
                           : std::string(error.what());
    if (seen.insert(text).second)
      out.emplace_back(text);
  }
  return out;
}

// The processed tree of one model. `v_new` follows the text as it is rewritten, so that a
// failure's record shows the text the failing step worked on.
sql::Node* rewrite_parse_qualify(const std::string& k, TokenizedSql v, DBTDialect dialect,
                                 const ProjectTables& tables, const ModelContext& context,
                                 std::vector<VellumarkCliError>& errors, RuleSequence func_rules,
                                 std::string& v_new, std::unique_ptr<sql::Tree>& tree) {
  const sql::Dialect toolkit = toolkit_dialect(dialect);
  // The warehouse that folds unquoted names to upper case gets its text in upper case.
  const bool folds_upper =
      sql::dialect_spec(toolkit).identifier_case.unquoted == sql::CaseFold::Upper;
  const bool keeps_case = dialect == DBTDialect::BIGQUERY || dialect == DBTDialect::DATABRICKS;
  if (folds_upper) {
    // Names are replaced while their quotes still say which relation they are; the first
    // parse then writes table names unquoted.
    TokenizedSql replaced = tables.replacer.replace(std::move(v), context.reads);
    auto helper = sql::parse_one(replaced.text, toolkit, std::move(replaced.tokens));
    adj_tree_transform(helper->root(), unquote_table_identifier);
    v_new = sql::generate(*helper);
    TokenizedSql written = tokenize_sql(v_new, dialect);
    change_case(written, dialect, /*upper=*/true);
    v = std::move(written);
  } else {
    v = tables.replacer.replace(std::move(v), context.reads);
    if (!keeps_case)
      change_case(v, dialect, /*upper=*/false);
  }
  v_new = std::move(v.text);
  tree = sql::parse_one(v_new, toolkit, std::move(v.tokens));
  sql::Node* ast_ = tree->root();
  if (folds_upper)
    adj_tree_transform(ast_, unquote_identifier);
  sql::SchemaMapping filtered_schema = filter_schema(ast_, tables.schema_replaced);
  QualifiedItem qualified = qualify_sql_item(ast_, filtered_schema, dialect);
  tree->set_root(qualified.tree);
  if (!qualified.errors.empty())
    process_qualification_errors(errors, as_written(qualified.errors, context), k, v_new,
                                 dialect, func_rules, context.node_lookup_inv);
  sql::Node* v_new_ast_ = qualified.tree;
  if (folds_upper)
    adj_tree_transform(v_new_ast_, unquote_identifier);
  v_new_ast_ = optimize_sql_item(v_new_ast_, filtered_schema, dialect, func_rules);
  tree->set_root(v_new_ast_);
  if (folds_upper || keeps_case)
    adj_tree_transform(v_new_ast_, unquote_identifier);
  return v_new_ast_;
}

} // namespace

ProcessedItem process_sql_item(const std::string& k, const std::string& v, DBTDialect dialect,
                               const ProjectTables& tables, std::vector<VellumarkCliError>& errors,
                               bool full_optimize, const ModelNames* model) {
  ProcessedItem result;
  const RuleSequence func_rules = full_optimize ? RULES() : VALIDATE_RULES();
  // The model's own node id, also where another node shares its relation name.
  OrderedTextMap<std::string> own_id;
  if (model != nullptr)
    own_id.set(k, model->node_id);
  static const std::unordered_map<std::string, std::string> NO_READS;
  const ModelContext context{model != nullptr ? own_id : tables.node_lookup_inv,
                             model != nullptr ? model->reads : NO_READS,
                             model != nullptr ? model->written : nullptr};
  std::optional<TokenizedSql> tokenized = try_tokenize(v, dialect);
  if (has_no_contents(v, tokenized)) {
    build_cli_error(errors, VellumarkErrorType::NO_CONTENTS_ERROR, context.node_lookup_inv, k, v,
                    dialect, "Model has no contents", func_rules);
    return result;
  }
  std::string v_new = v;
  auto fail = [&](VellumarkErrorType type, const std::string& message) {
    build_cli_error(errors, type, context.node_lookup_inv, k, v_new, dialect, message,
                    func_rules);
    return ProcessedItem{};
  };
  // Whatever goes wrong in one model, writing its text included, is that model's record.
  try {
    std::unique_ptr<sql::Tree> tree;
    // Text that cannot be tokenized fails here, as the model's parse error.
    TokenizedSql source = tokenized ? std::move(*tokenized) : tokenize_sql(v, dialect);
    sql::Node* root = rewrite_parse_qualify(k, std::move(source), dialect, tables, context, errors,
                                            func_rules, v_new, tree);
    const std::string* placeholder =
        model != nullptr ? &model->placeholder : tables.find_replace_dict.find(k);
    const std::string key = placeholder != nullptr ? *placeholder : k;
    std::string text = sql::generate(root, toolkit_dialect(dialect), /*comments=*/true);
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
