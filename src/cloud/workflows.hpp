// Recording a CI or artifacts-refresh run with the cloud service: true when it accepted the
// request, false when it answered with an error status; no answer at all throws.
#pragma once
#include <string>

namespace vellumark::cloud {

inline constexpr const char* CI_JOB = "CI_JOB";
inline constexpr const char* REFRESH_ARTIFACTS_JOB = "REFRESH_ARTIFACTS";

bool create_ci_workflow_run(const std::string& org, const std::string& token);
bool create_refresh_artifacts_workflow_run(const std::string& org, const std::string& token);

} // namespace vellumark::cloud
