/*
 * Builds and edits ordered tables that map a dialect's text name to its key patches. Lookups and
 * replacements scan the rows by name, so find answers the first matching row and set never adds a
 * second row for a name it already has. The two constant tables are built at static initialisation
 * from the dialect list.
 */
#include "project/profile_helpers.hpp"

namespace vellumark::project {

using foundation::DBTDialect;
using foundation::Json;

const DialectPatch* ProfilePatchTable::find(std::string_view dialect) const {
  for (const auto& [name, patch] : rows_) {
    if (name == dialect) {
      return &patch;
    }
  }
  return nullptr;
}

void ProfilePatchTable::set(std::string_view dialect, DialectPatch patch) {
  for (auto& [name, existing] : rows_) {
    if (name == dialect) {
      existing = std::move(patch);
      return;
    }
  }
  rows_.emplace_back(std::string(dialect), std::move(patch));
}

void ProfilePatchTable::fill_values(const Json& value) {
  for (auto& row : rows_) {
    for (auto& entry : row.second) {
      // Only the value changes; alternative keys and add_if_missing stay as built.
      entry.second.value = value;
    }
  }
}

namespace {

ProfilePatchTable build_schema_helper() {
  std::vector<ProfilePatchTable::Row> rows;
  for (DBTDialect dialect : foundation::ALL_DBT_DIALECTS) {
    // Skipped here and appended after the loop, so BigQuery's row always comes last and patches
    // "dataset", falling back to an existing "schema".
    if (dialect == DBTDialect::BIGQUERY) {
      continue;
    }
    rows.emplace_back(std::string(foundation::to_string(dialect)),
                      DialectPatch{{"schema", KeyPatch{Json(""), std::nullopt, false}}});
  }
  rows.emplace_back(
      std::string(foundation::to_string(DBTDialect::BIGQUERY)),
      DialectPatch{{"dataset", KeyPatch{Json(""), std::vector<std::string>{"schema"}, false}}});
  return ProfilePatchTable(std::move(rows));
}

ProfilePatchTable build_maximum_bytes_billed() {
  std::vector<ProfilePatchTable::Row> rows;
  rows.emplace_back(
      std::string(foundation::to_string(DBTDialect::BIGQUERY)),
      DialectPatch{{"maximum_bytes_billed", KeyPatch{Json(1), std::vector<std::string>{}, true}}});
  return ProfilePatchTable(std::move(rows));
}

} // namespace

const ProfilePatchTable SCHEMA_HELPER = build_schema_helper();
const ProfilePatchTable MAXIMUM_BYTES_BILLED = build_maximum_bytes_billed();

} // namespace vellumark::project
