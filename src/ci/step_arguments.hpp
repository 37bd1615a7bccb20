// What the CI bot gives its steps: one typed context that the command fills once and the bot
// completes with `pr_id`. A step reads the fields it needs and ignores the rest.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "foundation/error.hpp"

namespace vellumark::ci {

class DBTTransition;

using CommentWriter = std::function<void(const std::string& contents)>;

// A step asked for a field that its context does not hold. The bot takes it to mean that the
// step never started.
class MissingStepArgument : public foundation::VellumarkError {
public:
  MissingStepArgument(std::string_view step, std::string_view argument);
};

struct StepContext {
  DBTTransition* transition = nullptr;
  bool retry = false;
  CommentWriter create_comment = nullptr;
  // Set by the bot from the event; whatever the caller put here is replaced.
  std::string pr_id = {};

  // The fields a step cannot run without; each throws MissingStepArgument naming `step` when
  // the field was not given.
  DBTTransition& need_transition(std::string_view step) const;
  const CommentWriter& need_create_comment(std::string_view step) const;
};

} // namespace vellumark::ci
