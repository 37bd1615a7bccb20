// The base of every CI step: its identity, the check run the bot registered for it, the output
// last sent, and the operations that move the check run through start, output and completion.
// Each operation is one edit of the check run.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "ci/github_client.hpp"
#include "ci/github_models.hpp"
#include "ci/step_arguments.hpp"
#include "foundation/error.hpp"

namespace vellumark::ci {

// What the base `run` raises: a step type that does no work of its own.
class NotImplementedError : public foundation::VellumarkError {
public:
  NotImplementedError() : VellumarkError("") {}
};

class BaseCIStep {
public:
  BaseCIStep(std::string id, std::string name);
  virtual ~BaseCIStep() = default;
  BaseCIStep(const BaseCIStep&) = delete;
  BaseCIStep& operator=(const BaseCIStep&) = delete;

  // The step's work, reading what it needs from `context`. The base has no work to do.
  virtual void run(const StepContext& context);

  void register_check_run(CheckRun check_run);
  void on_success();
  void on_complete(GithubCheckConclusion conclusion);
  void on_start();
  void on_fail();
  // Records the texts, then sends them as the check run's output; an absent or empty text leaves
  // the recorded one and sends no "text" key. Summary and text are cut to GitHub's limit.
  void update_github_check_output(std::optional<std::string> title,
                                  std::optional<std::string> summary,
                                  std::optional<std::string> text = std::nullopt);

  std::string id;
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::string> text;
  std::optional<CheckRun> check_run;

private:
  void edit(const foundation::Json& fields);
};

} // namespace vellumark::ci
