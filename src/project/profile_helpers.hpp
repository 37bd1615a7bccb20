// Profile patch tables: per dialect, the keys of the active profile target that a temporary
// profile patch writes, and how.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/dialect.hpp"
#include "foundation/json_value.hpp"

namespace vellumark::project {

struct KeyPatch {
  foundation::Json value;
  // Other names under which a target may hold the same setting.
  std::optional<std::vector<std::string>> alternative_keys;
  bool add_if_missing = false;
};

// Profile key -> key patch, in table order.
using DialectPatch = std::vector<std::pair<std::string, KeyPatch>>;

// Dialect value text -> the key patches of that dialect, in table order.
class ProfilePatchTable {
public:
  using Row = std::pair<std::string, DialectPatch>;

  ProfilePatchTable() = default;
  explicit ProfilePatchTable(std::vector<Row> rows) : rows_(std::move(rows)) {}

  // The dialect's patches, or nullptr when the table has no row for it.
  const DialectPatch* find(std::string_view dialect) const;
  const DialectPatch* find(foundation::DBTDialect dialect) const {
    return find(foundation::to_string(dialect));
  }
  // Replaces or appends a dialect's row.
  void set(std::string_view dialect, DialectPatch patch);
  // Sets the "value" of every key patch of every row (the schema switch fills a copy this way).
  void fill_values(const foundation::Json& value);

  const std::vector<Row>& rows() const { return rows_; }
  std::size_t size() const { return rows_.size(); }

private:
  std::vector<Row> rows_;
};

// One "schema" row per dialect in declaration order, BigQuery's "dataset" row last; every
// "value" is an empty placeholder that the schema switch fills in a copy.
extern const ProfilePatchTable SCHEMA_HELPER;
// BigQuery's byte cap for queries; no command uses it.
extern const ProfilePatchTable MAXIMUM_BYTES_BILLED;

} // namespace vellumark::project
