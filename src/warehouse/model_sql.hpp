// The compiled SQL one warehouse operation sends, or the record that says why there is none.
#pragma once
#include <optional>
#include <string>
#include <variant>

#include "foundation/error_record.hpp"
#include "project/project.hpp"

namespace vellumark::warehouse {

inline constexpr const char* NO_COMPILED_SQL = "Could not get compiled sql for model";
inline constexpr const char* NO_CONTENTS = "Model has no contents";

// The caller's SQL when it is non-empty, else the project model's (compiling when needed).
// Nothing to send (no SQL, or SQL that is empty) is a record: no warehouse sees "None".
std::variant<std::string, foundation::VellumarkCliError>
model_sql(project::DBTProject& proj, const std::string& node_id,
          const std::optional<std::string>& compiled_sql,
          const std::string& missing_message = NO_COMPILED_SQL);

// The record of SQL that must not be wrapped and sent: anything but exactly one query, with no
// semicolon or statement after it, could close the wrapper (EXPLAIN (...), select * from
// (...)) and run statements of its own. Read by the SQL toolkit in the project's dialect.
std::optional<foundation::VellumarkCliError>
not_one_query(const std::string& sql, const std::string& node_id, foundation::DBTDialect dialect);

// model_sql, then not_one_query: the SQL that validate and preview may wrap, or the record.
std::variant<std::string, foundation::VellumarkCliError>
wrappable_model_sql(project::DBTProject& proj, const std::string& node_id,
                    const std::optional<std::string>& compiled_sql);

} // namespace vellumark::warehouse
