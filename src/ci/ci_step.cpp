/*
 * Implements the base CI step's check-run lifecycle: on_start, on_success, on_fail, on_complete
 * and update_github_check_output each send exactly one edit of the registered check run.
 * Completion always sends the status together with the conclusion. The step's last title, summary
 * and text are kept on the object. Every edit goes through edit(), which throws if
 * register_check_run has not been called, so registration must come before any other lifecycle
 * call.
 */
#include "ci/ci_step.hpp"

#include "ci/github_text.hpp"
#include "foundation/error.hpp"

namespace vellumark::ci {

using foundation::Json;

namespace {

// An absent value becomes a default-constructed Json, so the key is still sent rather than left
// out.
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json();
}

// Cuts a present value to MAX_CHECK_OUTPUT_CHARACTERS with fit_characters; an absent value stays
// absent.
std::optional<std::string> fit_output(std::optional<std::string> value) {
  if (value) {
    value = fit_characters(*value, MAX_CHECK_OUTPUT_CHARACTERS);
  }
  return value;
}

} // namespace

BaseCIStep::BaseCIStep(std::string id, std::string name)
    : id(std::move(id)), name(std::move(name)) {}

void BaseCIStep::run(const StepContext&) {
  throw NotImplementedError();
}

void BaseCIStep::register_check_run(CheckRun check_run) {
  this->check_run = std::move(check_run);
}

void BaseCIStep::on_success() {
  on_complete(GithubCheckConclusion::SUCCESS);
}

void BaseCIStep::on_complete(GithubCheckConclusion conclusion) {
  edit(Json::object(
      {{"status", GithubCheckStatus::COMPLETED.str()}, {"conclusion", conclusion.str()}}));
}

void BaseCIStep::on_start() {
  edit(Json::object({{"status", GithubCheckStatus::IN_PROGRESS.str()}}));
}

void BaseCIStep::on_fail() {
  on_complete(GithubCheckConclusion::FAILURE);
}

void BaseCIStep::update_github_check_output(std::optional<std::string> new_title,
                                            std::optional<std::string> new_summary,
                                            std::optional<std::string> new_text) {
  // The title is stored and sent uncut, unlike the summary and the text.
  title = std::move(new_title);
  summary = fit_output(std::move(new_summary));
  Json output =
      Json::object({{"title", optional_text(title)}, {"summary", optional_text(summary)}});
  // An absent or empty new text leaves the stored text as it was, and the edit carries only title
  // and summary.
  if (new_text && !new_text->empty()) {
    text = fit_output(std::move(new_text));
    output.set("text", *text);
  }
  edit(Json::object({{"output", std::move(output)}}));
}

// Throws before any request is made when no check run is registered.
void BaseCIStep::edit(const Json& fields) {
  if (!check_run) {
    throw foundation::VellumarkError("CI step '" + id + "' has no check run to update");
  }
  check_run->edit(fields);
}

} // namespace vellumark::ci
