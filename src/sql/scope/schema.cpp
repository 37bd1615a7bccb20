/*
 * Builds and queries a table map whose names are normalised for one dialect. The constructor
 * splits each mapping name on dots, and `add_table` normalises every name part and column, keying
 * each table by its joined path. `find` tries catalog.db.table, then db.table, then table, so a
 * lookup that carries more qualifiers still finds a table stored under a shorter name.
 * `ensure_schema` turns each accepted argument form into a shared schema object.
 */
#include "sql/scope/schema.hpp"

#include "sql/dialects/name_case.hpp"

namespace vellumark::sql {
namespace {

// "c.d.t" becomes {"c", "d", "t"}, and a name without a dot becomes one part. The last part runs
// to the end of the string, since substr with npos takes the rest.
std::vector<std::string> split_path(std::string_view name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    parts.emplace_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  return parts;
}

// Empty parts are skipped, so ("", "d", "t") gives "d.t", the same form `add_table` builds.
std::string key_of(std::string_view catalog, std::string_view db, std::string_view table) {
  std::string key;
  if (!catalog.empty()) {
    key += catalog;
    key += '.';
  }
  if (!db.empty()) {
    key += db;
    key += '.';
  }
  key += table;
  return key;
}

} // namespace

Schema::Schema(const SchemaMapping& mapping, Dialect dialect) : dialect_(dialect) {
  for (const auto& [name, columns] : mapping)
    add_table(split_path(name), columns);
}

void Schema::add_table(const std::vector<std::string>& path, const ColumnTypes& columns) {
  std::string key;
  for (const std::string& part : path) {
    if (!key.empty())
      key += '.';
    key += normalize_name(part, false, dialect_, true);
  }
  Table t;
  t.columns.reserve(columns.size());
  for (const auto& [column, type] : columns) {
    std::string name = normalize_name(column, false, dialect_);
    bool seen = false;
    // A name that repeats after normalisation keeps its first position but takes the later type.
    // For example, in a dialect that folds both to one case, {("A", "int"), ("a", "text")} becomes
    // one column of type text.
    for (size_t i = 0; i < t.columns.size() && !seen; ++i) {
      if (t.columns[i] == name) {
        t.types[i] = type;
        seen = true;
      }
    }
    if (seen)
      continue;
    t.columns.push_back(std::move(name));
    t.types.push_back(type);
  }
  // A table with the same key is replaced.
  tables_[key] = std::move(t);
}

const Schema::Table* Schema::find(std::string_view catalog, std::string_view db,
                                  std::string_view table) const {
  // The most specific name the schema holds wins: catalog.db.table, then db.table, then table.
  const std::string keys[] = {key_of(catalog, db, table), key_of({}, db, table),
                              std::string(table)};
  for (const std::string& k : keys) {
    auto it = tables_.find(k);
    if (it != tables_.end())
      return &it->second;
  }
  return nullptr;
}

const std::vector<std::string>* Schema::column_names(std::string_view catalog, std::string_view db,
                                                     std::string_view table) const {
  const Table* t = find(catalog, db, table);
  return t ? &t->columns : nullptr;
}

std::optional<std::string> Schema::column_type(std::string_view table,
                                               std::string_view column) const {
  // Both qualifiers are empty, so every key tried is the bare name and only a table stored under
  // its bare name is found.
  const Table* t = find({}, {}, table);
  if (!t)
    return std::nullopt;
  for (size_t i = 0; i < t->columns.size(); ++i)
    if (t->columns[i] == column)
      return t->types[i];
  return std::nullopt;
}

SchemaPtr ensure_schema(const SchemaArg& schema, std::optional<Dialect> dialect) {
  if (const auto* ptr = std::get_if<SchemaPtr>(&schema)) {
    // A null schema pointer is treated like nothing and yields an empty schema.
    if (*ptr)
      return *ptr;
  }
  Dialect d = dialect.value_or(Dialect::Neutral);
  if (const auto* mapping = std::get_if<SchemaMapping>(&schema))
    return std::make_shared<const Schema>(*mapping, d);
  return std::make_shared<const Schema>(d);
}

} // namespace vellumark::sql
