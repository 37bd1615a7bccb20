// Pieces shared by the compiled SQL operations: node names and the records they add.
#pragma once
#include <string>
#include <vector>

#include "foundation/dialect.hpp"
#include "foundation/error_record.hpp"

namespace vellumark::project {

// The last dot-separated part of a node id (the whole id when it has no dot).
std::string node_name(const std::string& node_id);
// The second dot-separated part of a node id; throws when there is none.
std::string node_package(const std::string& node_id);
// Appends a FileNotFoundError record for the node.
void add_file_not_found(std::vector<foundation::VellumarkCliError>& errors,
                        const std::string& node_id, std::string msg,
                        foundation::DBTDialect dialect);

} // namespace vellumark::project
