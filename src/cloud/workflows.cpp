/*
 * Creates a workflow run of the CI or refresh job with a client built per call, reducing the
 * answer to answer_ok's boolean.
 */
#include "cloud/workflows.hpp"

#include "cloud/api.hpp"

namespace vellumark::cloud {

bool create_ci_workflow_run(const std::string& org, const std::string& token) {
  return answer_ok(VellumarkCloudAPI(org, token).create_workflow_run(CI_JOB));
}

bool create_refresh_artifacts_workflow_run(const std::string& org, const std::string& token) {
  return answer_ok(VellumarkCloudAPI(org, token).create_workflow_run(REFRESH_ARTIFACTS_JOB));
}

} // namespace vellumark::cloud
