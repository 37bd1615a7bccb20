#include "ci/step_arguments.hpp"

#include "foundation/error.hpp"

namespace vellumark::ci {

bool StepKeywordArguments::has(std::string_view name) const {
  if (name == "transition") {
    return transition != nullptr;
  }
  if (name == "retry") {
    return retry.has_value();
  }
  if (name == "create_comment") {
    return static_cast<bool>(create_comment);
  }
  if (name == "pr_id") {
    return pr_id.has_value();
  }
  return false;
}

StepKeywordArguments StepKeywordArguments::only(const std::vector<std::string_view>& names,
                                                std::string_view step) const {
  StepKeywordArguments kept;
  for (std::string_view name : names) {
    if (!has(name)) {
      throw foundation::VellumarkError("CI step '" + std::string(step) +
                                       "' needs the argument '" + std::string(name) +
                                       "', which was not given");
    }
    if (name == "transition") {
      kept.transition = transition;
    } else if (name == "retry") {
      kept.retry = retry;
    } else if (name == "create_comment") {
      kept.create_comment = create_comment;
    } else {
      kept.pr_id = pr_id;
    }
  }
  return kept;
}

} // namespace vellumark::ci
