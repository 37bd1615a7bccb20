// The slim CI build: the pull-request project built by dbt into a temporary CI schema named
// after the pull request, deferring to the main branch's state.
#pragma once
#include <string>
#include <string_view>

#include "ci/transition.hpp"
#include "project/project.hpp"

namespace vellumark::ci {

inline constexpr std::string_view CI_SCHEMA_PREFIX = "vellumark_ci_";
// PostgreSQL keeps 63 bytes of an identifier; a longer name would be cut and could collide.
inline constexpr std::size_t MAX_CI_SCHEMA_LENGTH = 63;

// "vellumark_ci_" + `pr_id` when the id holds only letters, digits and "_" and the name fits;
// otherwise other characters become "_", the name is shortened to fit, and a hash of the whole
// id is appended, so ids that differ only in those characters still get different schemas.
std::string ci_schema_name(std::string_view pr_id);

// dbt retry when `after` has a previous run's results mounted, dbt is 1.6+ and `retry`; else
// build -s state:modified+ with deferral when the pair defers; else build. Records the success
// flag on the pair. A run_results.json that the run did not rewrite is moved aside to
// "run_results.previous.json", so it never stands for this run.
project::ToolResult run_slim_ci(DBTTransition& transition, const std::string& pr_id,
                                bool retry = true);

} // namespace vellumark::ci
