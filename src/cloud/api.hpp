// The client of the Vellumark Cloud service: forms each address, sends one blocking request and
// hands the answer back unchanged. Statuses are the caller's to judge (see answer_ok).
//
// The token travels in the query of downloads, so no address is ever put into an error text as
// it stands: failures name the request with the token and organisation id masked.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/http.hpp"

namespace vellumark::cloud {

inline constexpr const char* CLOUD_API_URL_VARIABLE = "VELLUMARK_CLOUD_API_URL";
inline constexpr const char* DEFAULT_CLOUD_API_URL = "https://api.vellumark.com";

// Every request is bounded: a silent service must not hold a CI job until the runner kills it.
struct CloudTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds request{30'000};   // workflow runs: small requests
  std::chrono::milliseconds transfer{600'000}; // archives can be large
};

// False for a status from 400 to 599, true otherwise.
bool answer_ok(const foundation::HttpResponse& answer);

class VellumarkCloudAPI {
public:
  // Reads VELLUMARK_CLOUD_API_URL now (an empty value counts as given); sends nothing.
  VellumarkCloudAPI(std::string org, std::string token);

  foundation::HttpResponse upload_artifacts(const std::string& ref,
                                            const std::filesystem::path& archive);
  foundation::HttpResponse get_artifacts(const std::string& artifact_id);
  foundation::HttpResponse get_latest_artifacts();
  // The same requests with a successful answer's body streamed into `file`.
  foundation::HttpResponse get_artifacts(const std::string& artifact_id,
                                         const foundation::HttpBodyFile& file);
  foundation::HttpResponse get_latest_artifacts(const foundation::HttpBodyFile& file);
  foundation::HttpResponse create_workflow_run(const std::string& job_key);

  // `text` with the token (as sent and as written) replaced by "***": for texts that did not
  // come from this client, such as a service's answer.
  std::string masked(std::string text) const;

  std::string api_url;
  std::string artifacts_url;
  std::string workflow_run_url;
  std::string org;
  std::string token;
  CloudTimeouts timeouts;

private:
  std::string artifact_url(const std::string& artifact_id) const;
  std::string latest_artifacts_url() const;
  foundation::HttpResponse download(const std::string& url,
                                    const foundation::HttpBodyFile* file) const;
  // Refuses anything but https (plain http only to loopback) before a byte is sent, and turns
  // transport failures into errors that never show the secrets.
  foundation::HttpResponse send(const std::string& what, const std::string& url,
                                const std::function<foundation::HttpResponse()>& request) const;
};

} // namespace vellumark::cloud
