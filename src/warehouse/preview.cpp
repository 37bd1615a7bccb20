/*
 * Previews a model's rows. get_preview takes SQL that is safe to wrap, builds the limited outer
 * query and runs it as a read-only macro from the manifest's directory. process_preview_output
 * turns that run into either the saved rows or one error record, and query_preview chains the two.
 * The sent query travels in PreviewRun so that a database error can be set against the text the
 * warehouse actually saw.
 */
#include "warehouse/preview.hpp"

#include <filesystem>
#include <variant>

#include "foundation/dbt_errors.hpp"
#include "foundation/strings.hpp"
#include "warehouse/error_lines.hpp"
#include "warehouse/model_sql.hpp"

namespace vellumark::warehouse {

using foundation::Json;
using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

Json PreviewOutput::to_dict() const {
  return Json::object({{"errors", foundation::error_dicts(errors)},
                       {"preview", preview ? Json(*preview) : Json()}});
}

// With limit 100 the query ends ") as qp limit 100\n"; with no limit the outer query reads every
// row.
std::string preview_query(const std::string& sql, std::optional<int> limit) {
  std::string query = "select * from (\n";
  query += foundation::indent_sql(sql).value_or("");
  query += "\n";
  query += limit ? ") as qp limit " + std::to_string(*limit) + "\n" : ") as qp \n";
  return query;
}

PreviewRun get_preview(project::DBTProject& proj, const std::string& node_id,
                       const std::optional<std::string>& compiled_sql, std::optional<int> limit) {
  auto sql = wrappable_model_sql(proj, node_id, compiled_sql);
  if (auto* error = std::get_if<VellumarkCliError>(&sql)) {
    // A missing compiled file is reported with the same message as SQL that could not be compiled.
    if (error->type == VellumarkErrorType::FILE_NOT_FOUND)
      error->msg = NO_COMPILED_SQL;
    // No macro runs: the macro result is left default, the record goes in unsent and nothing is
    // recorded as sent.
    return {{}, *error, ""};
  }
  std::string target_dir = std::filesystem::path(proj.manifest_path).parent_path().string();
  std::string query = preview_query(std::get<std::string>(sql), limit);
  MacroRequest request =
      read_only_query_request(proj.dialect, "preview", query, target_dir, "preview");
  return {generate_and_execute_macro(proj, request), std::nullopt, std::move(query)};
}

PreviewOutput process_preview_output(const project::DBTProject& proj, const std::string& node_id,
                                     const PreviewRun& output) {
  if (output.unsent)
    return {std::vector<VellumarkCliError>{*output.unsent}, std::nullopt};
  // Saved rows count as success, whatever the console printed; errors stay null rather than an
  // empty list.
  if (output.macro.saved)
    return {std::nullopt, output.macro.saved};
  // Otherwise there is exactly one record, whose message is the console output unless a case below
  // replaces it.
  VellumarkCliError error{node_id, VellumarkErrorType::MISCELLANEOUS_ERROR, output.macro.out,
                          proj.dialect};
  if (foundation::DBTError::has_dbt_error(output.macro.out)) {
    error.type = VellumarkErrorType::DATABASE_ERROR;
    error.msg = foundation::DBTError::extract_dbt_error(output.macro.out);
    if (error.msg)
      error.msg = model_error_lines(*error.msg, output.sent);
  } else if (!output.macro.success && !foundation::strip_whitespace(output.macro.err).empty()) {
    // dbt failed before its console said why (a broken project file, an internal error).
    error.msg = output.macro.out + output.macro.err;
  }
  return {std::vector<VellumarkCliError>{std::move(error)}, std::nullopt};
}

PreviewOutput query_preview(project::DBTProject& proj, const std::string& node_id,
                            const std::optional<std::string>& compiled_sql,
                            std::optional<int> limit) {
  return process_preview_output(proj, node_id, get_preview(proj, node_id, compiled_sql, limit));
}

} // namespace vellumark::warehouse
