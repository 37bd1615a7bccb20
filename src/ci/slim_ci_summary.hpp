// The Slim CI summary: the Markdown report of one slim CI run for the check run and the
// pull-request comment, kept within GitHub's comment size.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "ci/transition.hpp"

namespace vellumark::ci {

// The budget of the whole summary, in characters (code points); what the bot puts around it
// (its header, "Slim CI Results:") fits in what GitHub allows beyond this.
inline constexpr std::size_t MAX_GITHUB_COMMENT_LENGTH = 65000;
inline constexpr std::string_view FULL_TRUNCATE_MSG =
    "Not included due to GitHub's character limit. See attached run_results.json file for full "
    "information.\n";
inline constexpr std::string_view PARTIAL_TRUNCATE_MSG =
    "Some portions not included due to GitHub's character limit. See attached run_results.json "
    "file for full information.";
inline constexpr std::string_view TRUNCATE_NOTIFICATION_HELPER = "> [!IMPORTANT]\n > ";
inline constexpr std::string_view NOTHING_TO_BUILD_MSG =
    "Nothing to build: the pull request changes no model.\n";

// Alert and run line, the run results table at the widest level that fits (or a notice), and
// the metadata, arguments and run results details blocks. Never longer than the budget.
std::string get_slim_ci_summary(const DBTTransition& transition, bool append_details = true);

// One collapsible details block for the top-level `key` of the run results. Its rendering is
// replaced by FULL_TRUNCATE_MSG when the block would take the text past the budget after
// `cur_len` characters (`reserve` more are kept free for what follows).
std::string slim_ci_details_helper(const DBTTransition& transition, const std::string& key,
                                   const std::optional<std::string>& name = std::nullopt,
                                   bool tabular = true, double cur_len = 10000000000.0,
                                   std::size_t reserve = 0);

} // namespace vellumark::ci
