#include "sql/optimizer/expression_traits.hpp"

#include <algorithm>
#include <cctype>
#include <span>
#include <string>
#include <string_view>

namespace vellumark::sql {
namespace {

// Names are compared lower-cased, without a qualifier (SAFE.RAND is RAND).
constexpr std::string_view NONDETERMINISTIC[] = {
    "rand", "random", "randn", "randstr", "uniform", "normal", "zipf", "uuid", "uuid_string",
    "gen_random_uuid", "generate_uuid", "random_uuid", "newid", "shuffle", "array_shuffle",
    "setseed", "nextval", "seq1", "seq2", "seq4", "seq8", "now", "current_timestamp",
    "current_date", "current_time", "current_datetime", "localtimestamp", "localtime", "getdate",
    "sysdate", "systimestamp", "statement_timestamp", "clock_timestamp", "transaction_timestamp",
    "timeofday", "unix_timestamp",
};

constexpr std::string_view AGGREGATES[] = {
    "count", "count_if", "countif", "sum", "avg", "min", "max", "array_agg", "string_agg",
    "listagg", "group_concat", "stddev", "stddev_pop", "stddev_samp", "variance", "var_pop",
    "var_samp", "median", "mode", "percentile_cont", "percentile_disc", "approx_count_distinct",
    "approx_distinct", "approx_quantiles", "approx_percentile", "approx_top_count",
    "approx_top_sum", "any_value", "arbitrary", "first", "last", "bool_and", "bool_or", "bit_and",
    "bit_or", "bit_xor", "every", "corr", "covar_pop", "covar_samp", "logical_and", "logical_or",
    "array_concat_agg", "object_agg", "collect_list", "collect_set", "list", "histogram",
    "arg_max", "arg_min", "argmax", "argmin", "max_by", "min_by", "product", "kurtosis",
    "skewness", "entropy", "json_agg", "jsonb_agg", "json_object_agg", "xmlagg",
};

constexpr std::string_view ROW_RETURNING[] = {
    "unnest", "explode", "explode_outer", "posexplode", "posexplode_outer", "inline",
    "inline_outer", "stack", "generate_series", "generate_subscripts", "json_array_elements",
    "json_array_elements_text", "jsonb_array_elements", "jsonb_array_elements_text", "json_each",
    "jsonb_each", "json_each_text", "jsonb_each_text", "json_object_keys", "jsonb_object_keys",
    "regexp_matches", "regexp_split_to_table", "string_to_table", "flatten",
};

std::string function_name(const Node* node) {
  std::string_view text = node->text;
  if (auto dot = text.rfind('.'); dot != std::string_view::npos)
    text.remove_prefix(dot + 1);
  std::string name(text);
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool named_in(const Node* node, std::span<const std::string_view> names) {
  if (node->kind != Kind::Function)
    return false;
  std::string name = function_name(node);
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool any_node(Node* expression, bool (*test)(const Node*)) {
  bool found = false;
  bfs(expression, [&](Node* n) {
    if (found)
      return false;
    found = test(n);
    return !found;
  });
  return found;
}

} // namespace

bool is_nondeterministic_call(const Node* node) { return named_in(node, NONDETERMINISTIC); }

bool is_aggregate_call(const Node* node) {
  return named_in(node, AGGREGATES) || node->kind == Kind::WithinGroup;
}

bool is_row_returning_call(const Node* node) {
  return node->kind == Kind::Unnest || named_in(node, ROW_RETURNING);
}

bool is_deterministic(Node* expression) {
  return !any_node(expression, is_nondeterministic_call);
}

bool contains_aggregate(Node* expression) {
  // A windowed aggregate (SUM(x) OVER ...) is a window, not an aggregate of the query.
  bool found = false;
  bfs(expression, [&](Node* n) {
    if (found || n->kind == Kind::Window || is_query(n->kind) || n->kind == Kind::Subquery)
      return false;
    found = is_aggregate_call(n);
    return !found;
  });
  return found;
}

bool contains_window(Node* expression) {
  return any_node(expression, [](const Node* n) { return n->kind == Kind::Window; });
}

bool contains_query(Node* expression) {
  return any_node(expression, [](const Node* n) {
    return is_query(n->kind) || n->kind == Kind::Subquery || n->kind == Kind::Exists;
  });
}

bool contains_row_returning(Node* expression) {
  return any_node(expression, is_row_returning_call);
}

bool is_movable_expression(Node* expression) {
  bool movable = true;
  bfs(expression, [&](Node* n) {
    if (!movable)
      return false;
    movable = !is_nondeterministic_call(n) && !is_aggregate_call(n) && !is_row_returning_call(n) &&
              n->kind != Kind::Window && !is_query(n->kind) && n->kind != Kind::Subquery &&
              n->kind != Kind::Exists;
    return movable;
  });
  return movable;
}

} // namespace vellumark::sql
