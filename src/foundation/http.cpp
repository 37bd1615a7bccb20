/*
 * HTTP client built on libcurl easy handles. Each public call builds a fresh handle with
 * make_handle (timeouts, http/https only, header list), sets the method and body, and calls
 * perform. perform checks the address, runs perform_once once per hop and follows redirects
 * itself, checking every target before it sends. Bodies collect in a string through on_body; for
 * downloads they go through BodySink, which picks file or memory once per hop from the status and
 * stores any error to throw after libcurl returns. on_header clears the gathered headers at each
 * status line, so only the final response's headers remain.
 */
#include "foundation/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "foundation/ascii.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"

namespace vellumark::foundation {

namespace {

void global_init() {
  static std::once_flag once;
  // call_once makes curl_global_init run a single time, even when several threads make requests.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  // Returning less than size * count would make libcurl abort the transfer.
  return size * count;
}

// Where a streamed body goes; errors wait here, since none may cross libcurl's C frames.
struct BodySink {
  CURL* handle = nullptr;
  const HttpBodyFile* file = nullptr;
  std::string* kept = nullptr; // the body of an error status
  int fd = -1;
  bool decided = false;
  std::uint64_t received = 0;
  std::string error;
};

std::size_t on_sink_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  try {
    // perform_once resets `decided` for each hop, so the choice is made on the first body bytes of
    // each response.
    if (!sink->decided) {
      long status = 0;
      curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
      sink->decided = true;
      // A redirect's body is no part of the answer: only a final success goes to the file.
      sink->fd = status < 300 ? sink->file->open() : -1;
    }
    // Written as a subtraction so that received + n cannot overflow; received never exceeds
    // max_bytes. Example: max 100, received 90, n 20: 20 > 10 fails. `received` is not reset
    // between hops, so redirect bodies count against the limit too.
    if (n > sink->file->max_bytes - sink->received) {
      sink->error = "the answer is larger than " + std::to_string(sink->file->max_bytes) + " bytes";
      // Returning 0 makes libcurl stop with a write error; perform_once then throws the text
      // stored here instead.
      return 0;
    }
    sink->received += n;
    if (sink->fd >= 0) {
      write_all(sink->fd, std::string_view(data, n), sink->file->name);
    } else {
      sink->kept->append(data, n);
    }
  } catch (const std::exception& error) {
    sink->error = error.what();
    return 0;
  }
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* headers = static_cast<HttpHeaders*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    headers->clear(); // a new response (after a redirect or 100 Continue) starts over
    return size * count;
  }
  // Lines without a colon, such as the blank line that ends the headers, are skipped. Only the
  // value is trimmed, not the name.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

void append_header(Slist& list, const std::string& line) {
  // When the list is not empty, curl_slist_append returns the same head it was given. On failure
  // `list` still owns the old list.
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) {
    throw HttpError("cannot set up an HTTP request");
  }
  (void)list.release(); // the same list, now one longer
  list.reset(grown);
}

Easy make_handle(const std::string& url, const HttpOptions& options, Slist& header_list) {
  global_init();
  Easy handle(curl_easy_init());
  if (!handle) {
    throw HttpError("cannot set up an HTTP request");
  }
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // NOSIGNAL keeps libcurl's timeouts from using signals, as threaded use needs. The empty
  // ACCEPT_ENCODING offers every encoding libcurl supports and decodes the reply.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  // Redirects are followed by `perform`, which checks each hop first.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // No "Expect: 100-continue" round trip for larger bodies.
  append_header(header_list, "Expect:");
  for (const auto& [name, value] : options.headers) {
    append_header(header_list, name + ": " + value);
  }
  return handle;
}

constexpr int MAX_REDIRECTS = 10;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// The scheme and host (lower case) of an absolute address, by the parser the transfer uses.
std::optional<std::pair<std::string, std::string>> scheme_and_host(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // Relative or hostless addresses give nullopt, so callers treat them as unusable.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(parsed.get(), which, &raw, 0) != CURLUE_OK || raw == nullptr) {
      return std::nullopt;
    }
    // Frees libcurl's string once the lower-case copy exists.
    std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return to_ascii_lower(raw);
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) {
    return std::nullopt;
  }
  return std::make_pair(*scheme, *host);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpResponse perform_once(CURL* h, const std::string& method, const std::string& url,
                          BodySink* sink) {
  HttpResponse response;
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (sink != nullptr) {
    sink->handle = h;
    sink->kept = &response.body;
    sink->decided = false;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_sink_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, sink);
  } else {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  CURLcode code = curl_easy_perform(h);
  // error_text lives on this frame, so libcurl must not keep a pointer to it after the call.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  // Checked before `code`, since an abort from the write callback shows up as a generic libcurl
  // write error and the stored text is more precise.
  if (sink != nullptr && !sink->error.empty()) {
    throw HttpError(method + " " + url + " failed: " + sink->error);
  }
  if (code != CURLE_OK) {
    std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    throw HttpError(method + " " + url + " failed: " + detail);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

// Sends the request and follows redirects by hand: the token goes with every hop, so each hop
// must stay on the first host and on a secure address. A 307/308 re-sends the body, which is
// safe only because of that; 303, and 301/302 after a POST, continue as a GET without body.
HttpResponse perform(CURL* h, std::string method, const std::string& url, curl_slist* header_list,
                     BodySink* sink = nullptr) {
  auto first = scheme_and_host(url);
  if (!first || !is_secure_address(url)) {
    throw HttpError(method + " " + url +
                    " refused: only https addresses (plain http only on loopback)");
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list);
  std::string current = url;
  for (int hop = 0;; ++hop) {
    HttpResponse response = perform_once(h, method, current, sink);
    char* location = nullptr;
    // The string belongs to the handle and changes with the next transfer, so it is copied into
    // `next` before the next hop.
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (!is_redirect(response.status) || location == nullptr) {
      return response;
    }
    std::string next(location);
    auto target = scheme_and_host(next);
    // Each hop is compared with the first host, not the previous one, and must itself be https or
    // loopback.
    if (!target || target->second != first->second || !is_secure_address(next)) {
      throw HttpError(method + " " + url + " refused: redirect to " +
                      (target ? target->first + "://" + target->second : "an unusable address") +
                      " (only within the same host, to https or loopback)");
    }
    // hop counts the redirects already followed: the tenth redirect throws, so at most nine are
    // followed.
    if (hop + 1 >= MAX_REDIRECTS) {
      throw HttpError(method + " " + url + " failed: too many redirects");
    }
    // HEAD keeps its method even after a 303.
    const bool as_get = response.status == 303 || (method == "POST" && response.status <= 302);
    if (as_get && method != "HEAD") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      method = "GET";
    }
    current = std::move(next);
  }
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first match wins when a header repeats.
    if (equals_ascii_case_blind(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

bool is_secure_address(const std::string& url) {
  auto parts = scheme_and_host(url);
  if (!parts) {
    return false;
  }
  const auto& [scheme, host] = *parts;
  // The host is compared as the parser gives it, after lowercasing.
  return scheme == "https" ||
         (scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]"));
}

Json HttpResponse::json() const {
  return parse_json(body);
}

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are read as unsigned, so bytes above 127 are escaped rather than passed to isalnum as
  // negative values. Example: "a/b c" becomes "a%2Fb%20c".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out;
}

HttpResponse http_request(const HttpRequest& request) {
  Slist header_list;
  Easy handle = make_handle(request.url, request.options, header_list);
  CURL* h = handle.get();
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // libcurl does not copy POSTFIELDS, so `request` must outlive perform, which it does here.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  return perform(h, request.method, request.url, header_list.get());
}

HttpResponse http_get(const std::string& url, const HttpOptions& options) {
  return http_request({"GET", url, std::nullopt, options});
}

HttpResponse http_get_to_file(const std::string& url, const HttpBodyFile& file,
                              const HttpOptions& options) {
  Slist header_list;
  Easy handle = make_handle(url, options, header_list);
  curl_easy_setopt(handle.get(), CURLOPT_HTTPGET, 1L);
  // The sink lives on this frame for the whole of perform, which holds a pointer to it.
  BodySink sink;
  sink.file = &file;
  return perform(handle.get(), "GET", url, header_list.get(), &sink);
}

HttpResponse http_post_json(const std::string& url, const Json& body, const HttpOptions& options) {
  HttpRequest request{"POST", url, std::nullopt, options};
  DumpsOptions dump;
  dump.nonfinite_as_null = true;
  request.body = dumps(body, dump);
  // Appended after the caller's own headers.
  request.options.headers.emplace_back("Content-Type", "application/json");
  return http_request(request);
}

HttpResponse http_post_multipart(const std::string& url, const HttpHeaders& fields,
                                 const std::vector<MultipartFile>& files,
                                 const HttpOptions& options) {
  Slist header_list;
  Easy handle = make_handle(url, options, header_list);
  CURL* h = handle.get();
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(h));
  for (const auto& [name, value] : fields) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, name.c_str());
    curl_mime_data(part, value.data(), value.size());
  }
  for (const auto& file : files) {
    std::error_code ec;
    // Checked before the part is added, so a missing or special path fails with a clear message.
    if (!std::filesystem::is_regular_file(file.path, ec)) {
      throw HttpError("cannot upload " + file.path.string() + ": not a readable file");
    }
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, file.field.c_str());
    if (curl_mime_filedata(part, file.path.c_str()) != CURLE_OK) {
      throw HttpError("cannot upload " + file.path.string());
    }
    std::string filename = file.filename.empty() ? file.path.filename().string() : file.filename;
    curl_mime_filename(part, filename.c_str());
    if (!file.content_type.empty()) {
      curl_mime_type(part, file.content_type.c_str());
    }
  }
  // The mime tree must stay alive until perform returns; it is freed when this function ends.
  curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  return perform(h, "POST", url, header_list.get());
}

} // namespace vellumark::foundation
