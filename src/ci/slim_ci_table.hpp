// The run results table of a slim CI build: one row per result with a status mark, and the
// rule that decides whether the run as a whole succeeded.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ci/transition.hpp"

namespace vellumark::ci {

// HTML character references, which GitHub shows as symbols.
inline constexpr std::string_view SUCCESS_EMOJI = "&#9989;";
inline constexpr std::string_view WARNING_EMOJI = "&#128312;";
inline constexpr std::string_view ERROR_EMOJI = "&#10060;";
// The order in which the summary gives rows up when it runs out of room: success rows first.
inline const std::vector<std::string> ALL_EMOJIS = {
    std::string(SUCCESS_EMOJI), std::string(WARNING_EMOJI), std::string(ERROR_EMOJI)};

std::string_view status_mark(std::string_view status);

// True when every result of `after`'s loaded run results is "success" or "pass" and dbt did not
// report the build as failed. Throws when no run results are loaded.
bool get_slim_ci_success(const DBTTransition& transition);

// The results whose mark is in `include`, as one line of HTML. An empty results list gives the
// header row alone. Throws when no run results are loaded or a record lacks a field.
std::string get_slim_ci_summary_table(const DBTTransition& transition,
                                      const std::vector<std::string>& include = ALL_EMOJIS);

// The loaded run results document of `after`; throws when there is none.
const foundation::Json& loaded_run_results(const DBTTransition& transition);

} // namespace vellumark::ci
