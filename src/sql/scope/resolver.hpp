// The column resolver of one scope: which columns each selected source provides, and which
// source an unqualified column comes from.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sql/scope/schema.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::sql {

class Resolver {
public:
  // With `infer_schema`, a column that no source lists is given to the one source whose
  // columns are unknown.
  Resolver(Scope& scope, const Schema& schema, bool infer_schema);

  Scope& scope() const { return scope_; }
  const Schema& schema() const { return schema_; }
  bool infers_schema() const { return infer_; }

  // The column names of the selected source `name`: a table's from the schema, a CTE's or
  // derived table's from its output names; nullptr when they are unknown.
  const std::vector<std::string>* source_columns(std::string_view name);
  // Whether the source lists the column (false when its columns are unknown).
  bool lists(std::string_view source, std::string_view column);
  // The name of the one selected source that provides `column`; "" when none or several do.
  // `infer` false leaves schema inference out for this lookup.
  std::string get_table(std::string_view column, bool infer = true);
  // Whether every selected source's columns are known.
  bool all_known();

private:
  struct Entry {
    bool done = false;
    bool known = false;
    std::vector<std::string> columns;
  };
  Entry& entry(size_t index);
  std::optional<std::vector<std::string>> pivot_statement_columns(Scope& level, Dialect dialect);
  void build_index();

  struct Hit {
    size_t source;
    bool ambiguous;
  };
  Scope& scope_;
  const Schema& schema_;
  bool infer_;
  std::vector<Entry> entries_;
  // Column name to the source that lists it, built on the first lookup.
  bool indexed_ = false;
  std::unordered_map<std::string, Hit> index_;
  size_t unknown_count_ = 0;
  size_t unknown_source_ = 0;
};

// Columns that a table-valued source (UNNEST, LATERAL VIEW, FLATTEN, VALUES, a function with a
// column list) declares itself; nullopt when it declares none.
std::optional<std::vector<std::string>> declared_columns(const Source& source, Dialect dialect);

// The fields of an UNNEST over an array of structs in a dialect that reads UNNEST as a value
// table, from an array literal or the schema's type of the array column of a table of `scope`.
std::optional<std::vector<std::string>> unnest_struct_fields(const Scope& scope, const Source& src,
                                                             const Schema& schema, Dialect dialect);

// Snowflake's FLATTEN, whose output columns are fixed.
bool is_flatten_call(const Node* fn);

} // namespace vellumark::sql
