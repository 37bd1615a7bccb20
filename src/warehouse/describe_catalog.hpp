// Writing described columns into catalog.json, so later analyses see the warehouse's columns.
#pragma once
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "project/project.hpp"

namespace vellumark::warehouse {

// {"type", "index", "name", "comment": null} per column, keyed by name; a repeated name keeps
// its first place and its last values.
foundation::Json catalog_columns(const foundation::Json& column_dict);

// For each result with columns, replaces its node's "columns" in the catalog (under "sources"
// for a source) and saves the catalog once; nothing is loaded or written when no node got
// columns, and a node the catalog lacks fails the whole update with nothing written.
// `results` are the describe result dictionaries, in the order of `node_ids`.
void save_described_columns(project::DBTProject& proj, const std::vector<std::string>& node_ids,
                            const std::vector<foundation::Json>& results);

} // namespace vellumark::warehouse
