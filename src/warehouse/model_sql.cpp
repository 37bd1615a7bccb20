/*
 * Fetches a node's compiled SQL and checks that it can be wrapped. model_sql takes the given text,
 * or asks the project for it, and returns either the SQL or a single error record. not_one_query
 * splits and parses the text with the project's SQL dialect. It accepts exactly one statement with
 * no top-level semicolon. wrappable_model_sql chains the two.
 */
#include "warehouse/model_sql.hpp"

#include <vector>

#include "foundation/strings.hpp"
#include "project/sql_dialect.hpp"
#include "sql/syntax/parser.hpp"

namespace vellumark::warehouse {

using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

std::variant<std::string, VellumarkCliError>
model_sql(project::DBTProject& proj, const std::string& node_id,
          const std::optional<std::string>& compiled_sql, const std::string& missing_message) {
  std::optional<std::string> sql = compiled_sql;
  std::vector<VellumarkCliError> errors;
  // An empty given text counts as none, so the project supplies the compiled SQL.
  if (!sql || sql->empty())
    sql = proj.get_compiled_sql(node_id, {.errors = &errors});
  if (!sql) {
    // The project model's own record names what was missing (the node or its file).
    if (!errors.empty())
      return errors.front();
    return VellumarkCliError{node_id, VellumarkErrorType::FILE_NOT_FOUND, missing_message,
                             proj.dialect};
  }
  // Whitespace-only SQL is a NO_CONTENTS error, kept apart from a missing node or file.
  if (!foundation::has_non_space(*sql))
    return VellumarkCliError{node_id, VellumarkErrorType::NO_CONTENTS_ERROR, NO_CONTENTS,
                             proj.dialect};
  return *sql;
}

std::optional<VellumarkCliError> not_one_query(const std::string& sql, const std::string& node_id,
                                               foundation::DBTDialect dialect) {
  const sql::Dialect toolkit = project::to_sql_dialect(dialect);
  std::string problem;
  std::vector<std::string_view> statements = sql::split_statements(sql, toolkit);
  // One piece spanning the whole text: no top-level semicolon anywhere, not even a last one.
  const bool whole = statements.size() == 1 && statements.front().data() == sql.data() &&
                     statements.front().size() == sql.size();
  if (!whole) {
    problem = "it holds a semicolon or more than one statement";
  } else {
    try {
      // Parsing is tried only on a single whole piece, and the parser's message becomes the
      // reported problem.
      sql::parse_one(sql, toolkit);
    } catch (const sql::ParseError& error) {
      problem = error.what();
    }
  }
  if (problem.empty())
    return std::nullopt;
  return VellumarkCliError{node_id, VellumarkErrorType::PARSE_ERROR,
                           "Not sent to the warehouse: the model's SQL must be exactly one "
                           "query: " +
                               problem,
                           dialect};
}

std::variant<std::string, VellumarkCliError>
wrappable_model_sql(project::DBTProject& proj, const std::string& node_id,
                    const std::optional<std::string>& compiled_sql) {
  auto sql = model_sql(proj, node_id, compiled_sql);
  // Only SQL text is checked; an error from model_sql comes back unchanged.
  if (auto* text = std::get_if<std::string>(&sql)) {
    if (auto error = not_one_query(*text, node_id, proj.dialect))
      return *std::move(error);
  }
  return sql;
}

} // namespace vellumark::warehouse
