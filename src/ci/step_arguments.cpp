/*
 * Each accessor returns its field of the context or throws MissingStepArgument naming the step and
 * the field, so a step can check its inputs before doing any work.
 */
#include "ci/step_arguments.hpp"

namespace vellumark::ci {

MissingStepArgument::MissingStepArgument(std::string_view step, std::string_view argument)
    : VellumarkError("CI step '" + std::string(step) + "' needs the argument '" +
                     std::string(argument) + "', which was not given") {}

DBTTransition& StepContext::need_transition(std::string_view step) const {
  if (transition == nullptr) {
    throw MissingStepArgument(step, "transition");
  }
  return *transition;
}

const CommentWriter& StepContext::need_create_comment(std::string_view step) const {
  // An empty std::function, including one assigned from nullptr, counts as not given.
  if (!create_comment) {
    throw MissingStepArgument(step, "create_comment");
  }
  return create_comment;
}

} // namespace vellumark::ci
