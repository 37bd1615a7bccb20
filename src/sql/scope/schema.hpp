// The schema object: the column names and types of tables, with names in a dialect's normal
// form, so that lookups compare normalised identifiers as plain text.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

// Column name to column type text, in column order.
using ColumnTypes = std::vector<std::pair<std::string, std::string>>;
// Table name to its columns, in table order. A table name may carry its schema and catalog
// parts joined by ".".
using SchemaMapping = std::vector<std::pair<std::string, ColumnTypes>>;

class Schema {
public:
  explicit Schema(Dialect dialect = Dialect::Neutral) : dialect_(dialect) {}
  // Names are given in the dialect's written form and normalised as unquoted identifiers.
  Schema(const SchemaMapping& mapping, Dialect dialect);

  bool empty() const { return tables_.empty(); }
  Dialect dialect() const { return dialect_; }
  size_t size() const { return tables_.size(); }

  // Adds or replaces a table; `path` holds the name parts, outermost first.
  void add_table(const std::vector<std::string>& path, const ColumnTypes& columns);
  // The columns of the table named by normalised parts (catalog and db may be empty); nullptr
  // when the schema does not hold it.
  const std::vector<std::string>* column_names(std::string_view catalog, std::string_view db,
                                               std::string_view table) const;
  std::optional<std::string> column_type(std::string_view table, std::string_view column) const;

private:
  struct Table {
    std::vector<std::string> columns;
    std::vector<std::string> types;
  };
  const Table* find(std::string_view catalog, std::string_view db, std::string_view table) const;

  Dialect dialect_;
  std::unordered_map<std::string, Table> tables_;
};

using SchemaPtr = std::shared_ptr<const Schema>;

// What callers may pass where a schema is expected: nothing, a mapping or a schema object.
using SchemaArg = std::variant<std::monostate, SchemaMapping, SchemaPtr>;

// Schema preparation: a mapping becomes a schema object for `dialect` (Neutral when absent),
// nothing gives an empty one and a schema object passes through unchanged.
SchemaPtr ensure_schema(const SchemaArg& schema, std::optional<Dialect> dialect = std::nullopt);

} // namespace vellumark::sql
