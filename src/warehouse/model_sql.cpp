#include "warehouse/model_sql.hpp"

#include <vector>

#include "foundation/strings.hpp"

namespace vellumark::warehouse {

using foundation::VellumarkCliError;
using foundation::VellumarkErrorType;

std::variant<std::string, VellumarkCliError>
model_sql(project::DBTProject& proj, const std::string& node_id,
          const std::optional<std::string>& compiled_sql, const std::string& missing_message) {
  std::optional<std::string> sql = compiled_sql;
  std::vector<VellumarkCliError> errors;
  if (!sql || sql->empty())
    sql = proj.get_compiled_sql(node_id, false, &errors);
  if (!sql) {
    // The project model's own record names what was missing (the node or its file).
    if (!errors.empty())
      return errors.front();
    return VellumarkCliError{node_id, VellumarkErrorType::FILE_NOT_FOUND, missing_message,
                             proj.dialect};
  }
  if (!foundation::has_non_space(*sql))
    return VellumarkCliError{node_id, VellumarkErrorType::NO_CONTENTS_ERROR, NO_CONTENTS,
                             proj.dialect};
  return *sql;
}

} // namespace vellumark::warehouse
