// A small HTTP client (libcurl): GET, POST with a JSON body, multipart POST with files and form
// fields, and any other method with a raw body. HTTP error statuses are answers, not exceptions;
// only transport failures (no connection, timeout, bad address) throw HttpError.
//
// Every request of this program carries a secret (a token in a header, the body or the query), so
// every request goes only to a secure address (https, or plain http on loopback) and follows a
// redirect only within the same host and to a secure address; anything else throws HttpError
// before a byte goes there.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/json_value.hpp"

namespace vellumark::foundation {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpOptions {
  HttpHeaders headers;
  std::chrono::milliseconds timeout{60000}; // whole request
  std::chrono::milliseconds connect_timeout{10000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
  HttpHeaders headers; // of the final response, names as the server sent them

  bool ok() const { return status >= 200 && status < 300; }
  // Case-insensitive lookup of the first header with this name.
  std::optional<std::string> header(std::string_view name) const;
  Json json() const; // parses the body; JsonParseError when it is not JSON
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::optional<std::string> body;
  HttpOptions options;
};

struct MultipartFile {
  std::string field;
  std::filesystem::path path;
  std::string filename;     // as sent; the path's file name when empty
  std::string content_type; // libcurl's guess when empty
};

// A response body streamed to a file rather than held in memory: for downloads of any size.
struct HttpBodyFile {
  // Called once, when the first body bytes of an answer with a status below 400 arrive; answers
  // the descriptor to write them to, which the caller keeps and closes.
  std::function<int()> open;
  std::filesystem::path name;                                          // for error texts
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max(); // more fails the request
};

class HttpError : public VellumarkError {
public:
  using VellumarkError::VellumarkError;
};

// An absolute https address, or an http address whose host is loopback (127.0.0.1, localhost,
// [::1]), as the client itself would parse it.
bool is_secure_address(const std::string& url);

// Unreserved characters (RFC 3986) stay, every other byte becomes %XX: for path segments and
// query values.
std::string percent_encode(std::string_view text);

HttpResponse http_request(const HttpRequest& request);
HttpResponse http_get(const std::string& url, const HttpOptions& options = {});
// GET whose body, when the status is below 400, goes to `file` (HttpResponse::body stays
// empty); the body of an error status is kept in HttpResponse::body. Either is bounded by
// `file.max_bytes`.
HttpResponse http_get_to_file(const std::string& url, const HttpBodyFile& file,
                              const HttpOptions& options = {});
// The body is written as Python's json.dumps would (NaN and Infinity as null).
HttpResponse http_post_json(const std::string& url, const Json& body,
                            const HttpOptions& options = {});
HttpResponse http_post_multipart(const std::string& url, const HttpHeaders& fields,
                                 const std::vector<MultipartFile>& files,
                                 const HttpOptions& options = {});

} // namespace vellumark::foundation
