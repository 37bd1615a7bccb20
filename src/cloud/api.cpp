/*
 * Implements the cloud client. The constructor fixes the base address and the endpoints derived
 * from it, and each request method builds its address and timeouts. Every request goes through
 * send, which checks the base address first and rewrites transport errors without the query.
 * Downloads carry the token and organisation id in the query, while uploads and workflow runs
 * carry them in form fields or a JSON body.
 */
#include "cloud/api.hpp"

#include <cstdlib>

#include "foundation/error.hpp"

namespace vellumark::cloud {

using foundation::percent_encode;
namespace {

using foundation::HttpOptions;
using foundation::HttpResponse;

// The connect limit is always timeouts.connect. The total limit is transfer for uploads and
// downloads and request for workflow runs.
HttpOptions options_with(const CloudTimeouts& timeouts, std::chrono::milliseconds total) {
  HttpOptions options;
  options.connect_timeout = timeouts.connect;
  options.timeout = total;
  return options;
}

// Searching resumes after the inserted text, so a replacement that contains `what` is not scanned
// again. For example, "ab" replaced by "abab" in "ab" gives "abab" and stops. An empty `what`
// returns at once, because an empty pattern matches at every position.
void replace_all(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) {
    return;
  }
  for (auto pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
}

} // namespace

// Anything outside 400 to 599 counts as ok: 404 is false, while 302 and 600 are true.
bool answer_ok(const HttpResponse& answer) {
  return answer.status < 400 || answer.status > 599;
}

// An unset variable falls back to the default. The endpoint addresses are built once here, so
// changing api_url later leaves them unchanged.
VellumarkCloudAPI::VellumarkCloudAPI(std::string org_id, std::string access_token) {
  const char* base = std::getenv(CLOUD_API_URL_VARIABLE);
  api_url = base != nullptr ? base : DEFAULT_CLOUD_API_URL;
  artifacts_url = api_url + "/ci/job/artifacts";
  workflow_run_url = api_url + "/workflow/run";
  org = std::move(org_id);
  token = std::move(access_token);
}

std::string VellumarkCloudAPI::masked(std::string text) const {
  // The encoded form first: it is never shorter than the raw token.
  std::string secrets[] = {percent_encode(token), token};
  for (const auto& secret : secrets) {
    replace_all(text, secret, "***");
  }
  return text;
}

HttpResponse VellumarkCloudAPI::send(const std::string& what, const std::string& url,
                                     const std::function<HttpResponse()>& request) const {
  // The check runs for every request, before the request function is called, so nothing is sent to
  // a refused address.
  if (!foundation::is_secure_address(api_url)) {
    throw foundation::VellumarkError(
        std::string(CLOUD_API_URL_VARIABLE) +
        " must be an https address (plain http only on loopback): " + "\"" + api_url + "\"");
  }
  try {
    return request();
  } catch (const foundation::HttpError& error) {
    // The client names the address it failed on; the query may hold the token.
    std::string text = what + ": " + error.what();
    // Cuts the query from every copy of the address, so ".../latest?token=t&org_id=o" becomes
    // ".../latest". Only HttpError is rewritten; other exceptions pass through unchanged.
    replace_all(text, url, url.substr(0, url.find('?')));
    throw foundation::HttpError(text);
  }
}

HttpResponse VellumarkCloudAPI::upload_artifacts(const std::string& ref,
                                                 const std::filesystem::path& archive) {
  // Here the token travels as a multipart form field, not in the address.
  foundation::HttpHeaders fields = {{"org_id", org}, {"ref", ref}, {"token", token}};
  std::vector<foundation::MultipartFile> files = {
      {"artifacts_zip_file", archive, "artifacts.zip", "application/zip"}};
  return send("Artifacts upload failed", artifacts_url, [&] {
    return foundation::http_post_multipart(artifacts_url, fields, files,
                                           options_with(timeouts, timeouts.transfer));
  });
}

std::string VellumarkCloudAPI::artifact_url(const std::string& artifact_id) const {
  // The artifact id is percent-encoded, so its characters cannot add path segments or query
  // fields.
  return artifacts_url + "/" + percent_encode(artifact_id) + "?token=" + percent_encode(token);
}

std::string VellumarkCloudAPI::latest_artifacts_url() const {
  return artifacts_url + "/latest?token=" + percent_encode(token) +
         "&org_id=" + percent_encode(org);
}

HttpResponse VellumarkCloudAPI::download(const std::string& url,
                                         const foundation::HttpBodyFile* file) const {
  // Both forms of download use the long transfer limit.
  HttpOptions options = options_with(timeouts, timeouts.transfer);
  return send("Artifacts download failed", url, [&] {
    // With a file, the body is streamed into it; without one, the body comes back in the response.
    return file != nullptr ? foundation::http_get_to_file(url, *file, options)
                           : foundation::http_get(url, options);
  });
}

HttpResponse VellumarkCloudAPI::get_artifacts(const std::string& artifact_id) {
  return download(artifact_url(artifact_id), nullptr);
}

HttpResponse VellumarkCloudAPI::get_latest_artifacts() {
  return download(latest_artifacts_url(), nullptr);
}

HttpResponse VellumarkCloudAPI::get_artifacts(const std::string& artifact_id,
                                              const foundation::HttpBodyFile& file) {
  return download(artifact_url(artifact_id), &file);
}

HttpResponse VellumarkCloudAPI::get_latest_artifacts(const foundation::HttpBodyFile& file) {
  return download(latest_artifacts_url(), &file);
}

HttpResponse VellumarkCloudAPI::create_workflow_run(const std::string& job_key) {
  // The token and organisation id go in the JSON body of the post.
  foundation::Json body =
      foundation::Json::object({{"org_id", org}, {"token", token}, {"job_key", job_key}});
  return send("Workflow run request failed", workflow_run_url, [&] {
    return foundation::http_post_json(workflow_run_url, body,
                                      options_with(timeouts, timeouts.request));
  });
}

} // namespace vellumark::cloud
