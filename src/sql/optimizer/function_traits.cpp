/*
 * Classifies function calls by name against three fixed lists: aggregates, calls whose value
 * changes between evaluations, and calls that return several rows. The subtree searches are built
 * on these per-call tests. named_in is the shared lookup: it accepts only Function nodes with an
 * unqualified name and binary-searches the upper-cased name, so each list must stay sorted. The
 * aggregate test also rejects calls that sit under a window, and holds_aggregate pairs it with a
 * walk that stays out of nested queries, so its answer covers only the given query level.
 */
#include "sql/optimizer/function_traits.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "foundation/ascii.hpp"

namespace vellumark::sql {
namespace {

// Names across the six dialects; a name one dialect does not know costs nothing.
constexpr std::array<std::string_view, 66> AGGREGATES{"ANY_VALUE",
                                                      "APPROX_COUNT_DISTINCT",
                                                      "APPROX_DISTINCT",
                                                      "APPROX_PERCENTILE",
                                                      "APPROX_QUANTILES",
                                                      "APPROX_TOP_COUNT",
                                                      "ARBITRARY",
                                                      "ARGMAX",
                                                      "ARGMIN",
                                                      "ARG_MAX",
                                                      "ARG_MIN",
                                                      "ARRAY_AGG",
                                                      "ARRAY_CONCAT_AGG",
                                                      "ARRAY_UNION_AGG",
                                                      "AVG",
                                                      "BITAND_AGG",
                                                      "BITOR_AGG",
                                                      "BITXOR_AGG",
                                                      "BIT_AND",
                                                      "BIT_OR",
                                                      "BIT_XOR",
                                                      "BOOLAND_AGG",
                                                      "BOOLOR_AGG",
                                                      "BOOL_AND",
                                                      "BOOL_OR",
                                                      "COLLECT_LIST",
                                                      "COLLECT_SET",
                                                      "CORR",
                                                      "COUNT",
                                                      "COUNTIF",
                                                      "COUNT_IF",
                                                      "COVAR_POP",
                                                      "COVAR_SAMP",
                                                      "EVERY",
                                                      "FIRST",
                                                      "GROUP_CONCAT",
                                                      "HISTOGRAM",
                                                      "JSONB_AGG",
                                                      "JSONB_OBJECT_AGG",
                                                      "JSON_AGG",
                                                      "JSON_OBJECT_AGG",
                                                      "KURTOSIS",
                                                      "LAST",
                                                      "LIST",
                                                      "LISTAGG",
                                                      "LOGICAL_AND",
                                                      "LOGICAL_OR",
                                                      "MAX",
                                                      "MAX_BY",
                                                      "MEDIAN",
                                                      "MIN",
                                                      "MIN_BY",
                                                      "MODE",
                                                      "OBJECT_AGG",
                                                      "PERCENTILE_CONT",
                                                      "PERCENTILE_DISC",
                                                      "PRODUCT",
                                                      "SKEWNESS",
                                                      "STDDEV",
                                                      "STDDEV_POP",
                                                      "STDDEV_SAMP",
                                                      "STRING_AGG",
                                                      "SUM",
                                                      "VARIANCE",
                                                      "VAR_POP",
                                                      "VAR_SAMP"};

// Sorted by byte value like AGGREGATES, as the binary search in named_in needs: an underscore
// sorts after every letter, so GENERATE_UUID stands before GEN_RANDOM_UUID.
constexpr std::array<std::string_view, 30> NONDETERMINISTIC{"CLOCK_TIMESTAMP",
                                                            "CURRENT_TIME",
                                                            "CURRENT_TIMESTAMP",
                                                            "GENERATE_UUID",
                                                            "GEN_RANDOM_UUID",
                                                            "GETDATE",
                                                            "LOCALTIME",
                                                            "LOCALTIMESTAMP",
                                                            "MONOTONICALLY_INCREASING_ID",
                                                            "NEWID",
                                                            "NEXTVAL",
                                                            "NORMAL",
                                                            "NOW",
                                                            "RAND",
                                                            "RANDN",
                                                            "RANDOM",
                                                            "RANDSTR",
                                                            "SEQ1",
                                                            "SEQ2",
                                                            "SEQ4",
                                                            "SEQ8",
                                                            "SHUFFLE",
                                                            "STATEMENT_TIMESTAMP",
                                                            "SYSDATE",
                                                            "SYSTIMESTAMP",
                                                            "TIMEOFDAY",
                                                            "UNIFORM",
                                                            "UUID",
                                                            "UUID_STRING",
                                                            "ZIPF"};

// Only names are listed here; is_set_returning_call also counts any node of kind Unnest, whatever
// its text.
constexpr std::array<std::string_view, 24> SET_RETURNING{"EXPLODE",
                                                         "EXPLODE_OUTER",
                                                         "FLATTEN",
                                                         "GENERATE_SERIES",
                                                         "GENERATE_SUBSCRIPTS",
                                                         "INLINE",
                                                         "INLINE_OUTER",
                                                         "JSONB_ARRAY_ELEMENTS",
                                                         "JSONB_ARRAY_ELEMENTS_TEXT",
                                                         "JSONB_EACH",
                                                         "JSONB_EACH_TEXT",
                                                         "JSONB_OBJECT_KEYS",
                                                         "JSON_ARRAY_ELEMENTS",
                                                         "JSON_ARRAY_ELEMENTS_TEXT",
                                                         "JSON_EACH",
                                                         "JSON_EACH_TEXT",
                                                         "JSON_OBJECT_KEYS",
                                                         "JSON_TUPLE",
                                                         "POSEXPLODE",
                                                         "POSEXPLODE_OUTER",
                                                         "REGEXP_MATCHES",
                                                         "REGEXP_SPLIT_TO_TABLE",
                                                         "STACK",
                                                         "UNNEST"};

// Each list must be upper case, sorted by byte value and exactly as long as its declared size. An
// out-of-order name, or a trailing empty entry left by a size larger than the name count, makes
// binary_search miss names it should find.
template <size_t N> bool named_in(const Node* node, const std::array<std::string_view, N>& names) {
  // A null or non-Function node yields false, so the public tests can be handed any node of a
  // walk.
  if (!node || node->kind != Kind::Function)
    return false;
  // A qualified name (my_schema.f) is a user function, whatever its last part says.
  if (node->text.find('.') != std::string::npos)
    return false;
  // The lists hold upper-case names only, so now() and NOW must both reach the lookup as NOW.
  const std::string upper = foundation::to_ascii_upper(node->text);
  return std::binary_search(names.begin(), names.end(), std::string_view(upper));
}

// Walks up from the call, passing only through Filter and WithinGroup nodes; the first other
// ancestor decides. SUM(x) under a Filter under a Window counts as windowed, while SUM(x) + 1
// stops at the addition node and does not.
bool is_windowed(const Node* call) {
  for (const Node* p = call->parent; p; p = p->parent) {
    if (p->kind == Kind::Window)
      return true;
    if (p->kind != Kind::Filter && p->kind != Kind::WithinGroup)
      return false;
  }
  // Reaching the top of the tree without meeting a Window means the call is not windowed.
  return false;
}

} // namespace

// COUNT(*) directly under a Window is therefore not an aggregate call, while the same COUNT(*)
// inside an arithmetic expression is.
bool is_aggregate_call(const Node* node) {
  return named_in(node, AGGREGATES) && !is_windowed(node);
}

bool is_nondeterministic_call(const Node* node) {
  return named_in(node, NONDETERMINISTIC);
}

// A null node fails the first test and then fails again inside named_in, so the function yields
// false.
bool is_set_returning_call(const Node* node) {
  return (node && node->kind == Kind::Unnest) || named_in(node, SET_RETURNING);
}

// Unlike holds_call_outside_queries, this search has no query-boundary check.
bool holds_nondeterministic(Node* root) {
  for (Node* fn : find_all(root, Kind::Function))
    if (is_nondeterministic_call(fn))
      return true;
  return false;
}

// The n != root test lets a root that is itself a query or Subquery still be searched, while
// queries below it are skipped with their contents. COUNT(*) + (SELECT MAX(x) FROM u) finds COUNT,
// but it would not find MAX.
bool holds_call_outside_queries(Node* root, bool (*test)(const Node*)) {
  bool found = false;
  bfs(root, [&](Node* n) {
    if (found || (n != root && (is_query(n->kind) || n->kind == Kind::Subquery)))
      return false;
    found = test(n);
    return !found;
  });
  return found;
}

// Only the select list, HAVING and ORDER BY are searched, so an aggregate that appears only in
// WHERE is not counted. SELECT a, COUNT(*) ... gives true; SELECT SUM(x) OVER () ... gives false
// because the windowed SUM is not an aggregate call.
bool holds_aggregate(const Node* select) {
  for (Slot slot : {Slot::Expressions, Slot::Having, Slot::Order})
    for (Node* part : select->list(slot))
      if (holds_call_outside_queries(part, is_aggregate_call))
        return true;
  return false;
}

} // namespace vellumark::sql
