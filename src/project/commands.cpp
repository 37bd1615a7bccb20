/*
 * Answers exact membership of a dbt subcommand in the constant tables by linear search; the
 * target-path check also looks at the second word for "docs".
 */
#include "project/commands.hpp"

#include <algorithm>

namespace vellumark::project {

bool is_defer_eligible(std::string_view subcommand) {
  return std::find(DEFER_ELIGIBLE.begin(), DEFER_ELIGIBLE.end(), subcommand) !=
         DEFER_ELIGIBLE.end();
}

bool is_not_target_eligible(std::string_view subcommand) {
  return std::find(NOT_TARGET_ELIGIBLE.begin(), NOT_TARGET_ELIGIBLE.end(), subcommand) !=
         NOT_TARGET_ELIGIBLE.end();
}

bool takes_target_path_flag_before_1_5(const std::vector<std::string>& command) {
  if (command.empty() ||
      std::find(TARGET_PATH_FLAG_BEFORE_1_5.begin(), TARGET_PATH_FLAG_BEFORE_1_5.end(),
                command.front()) == TARGET_PATH_FLAG_BEFORE_1_5.end())
    return false;
  // {"docs","generate"} gives true, {"docs","serve"} and a lone {"docs"} give false, and {"run"}
  // gives true.
  return command.front() != "docs" || (command.size() > 1 && command[1] == "generate");
}

} // namespace vellumark::project
