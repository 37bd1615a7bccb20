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

} // namespace vellumark::project
