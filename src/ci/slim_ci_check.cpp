/*
 * Runs the Slim CI build for a pull request and reports it on its check run and as a pull-request
 * comment. Build output and error texts are fenced and cut to fit GitHub's check-output limit.
 */
#include "ci/slim_ci_check.hpp"

#include "ci/github_text.hpp"
#include "ci/slim_ci_run.hpp"
#include "ci/slim_ci_summary.hpp"
#include "ci/slim_ci_table.hpp"
#include "ci/transition.hpp"

namespace vellumark::ci {

namespace {

// No file, or an empty JSON document.
bool holds_results(const foundation::Json& document) {
  // An empty object or array, or null, counts as no results; any other value counts as holding
  // results.
  if (document.is_object() || document.is_array()) {
    return !document.empty();
  }
  return !document.is_null();
}

} // namespace

std::string fenced_check_output(std::string_view text) {
  std::string block = code_block(text);
  std::size_t length = count_characters(block);
  if (length <= MAX_CHECK_OUTPUT_CHARACTERS) {
    return block;
  }
  // Cut the inside, so the block still closes.
  std::size_t inside = count_characters(text) - (length - MAX_CHECK_OUTPUT_CHARACTERS);
  return code_block(fit_characters(text, inside));
}

void SlimCICheck::run(const StepContext& context) {
  // Both are fetched before on_start and outside the try, so anything they throw skips the failure
  // reporting below.
  DBTTransition& transition = context.need_transition(id);
  const CommentWriter& create_comment = context.need_create_comment(id);
  on_start();
  try {
    project::ToolResult build = run_slim_ci(transition, context.pr_id, context.retry);
    foundation::Json results = transition.after.get_run_results();
    // Missing or empty run results mean the build produced none; its output is shown instead and
    // the step fails without a comment.
    if (!holds_results(results)) {
      std::string output = fenced_check_output(build.out);
      update_github_check_output(name + " failed", output, output);
      on_fail();
      return;
    }
    std::string summary = get_slim_ci_summary(transition);
    update_github_check_output("Slim CI", summary);
    create_comment("Slim CI Results:\n" + summary);
    if (get_slim_ci_success(transition)) {
      on_success();
    } else {
      on_fail();
    }
  } catch (const std::exception& error) {
    on_fail();
    std::string output = fenced_check_output(error.what());
    update_github_check_output(name + " failed", output, output);
    throw;
  }
}

} // namespace vellumark::ci
