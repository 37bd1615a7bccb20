// Row preview of one model: its compiled SQL wrapped in a limited outer query, run through a
// dbt macro that saves the rows as JSON text.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/error_record.hpp"
#include "foundation/json_value.hpp"
#include "project/project.hpp"
#include "warehouse/macro_runner.hpp"

namespace vellumark::warehouse {

struct PreviewOutput {
  std::optional<std::vector<foundation::VellumarkCliError>> errors;
  std::optional<std::string> preview; // the saved rows as JSON text, unparsed

  // {"errors": [...], "preview": ...}; no errors gives [].
  foundation::Json to_dict() const;
};

// "select * from (\n", the indented SQL, "\n", then ") as qp limit N\n" or ") as qp \n".
std::string preview_query(const std::string& sql, std::optional<int> limit);

// What one preview run gave: the macro run, or the record of a model with nothing to send.
struct PreviewRun {
  MacroRunResult macro;
  std::optional<foundation::VellumarkCliError> unsent;
  std::string sent; // the query the macro ran
};

PreviewRun get_preview(project::DBTProject& proj, const std::string& node_id,
                       const std::optional<std::string>& compiled_sql = std::nullopt,
                       std::optional<int> limit = 100);
PreviewOutput process_preview_output(const project::DBTProject& proj, const std::string& node_id,
                                     const PreviewRun& output);
PreviewOutput query_preview(project::DBTProject& proj, const std::string& node_id,
                            const std::optional<std::string>& compiled_sql = std::nullopt,
                            std::optional<int> limit = 100);

} // namespace vellumark::warehouse
