/*
 * Exercises the HTTP client from foundation/http.hpp against an in-process FakeHttpServer on
 * loopback. Each test sets the server's reply, sends through http_get, http_post_json,
 * http_request, http_post_multipart or http_get_to_file, then checks both the returned
 * HttpResponse and the requests the server recorded. Connection failures, refused addresses,
 * disallowed redirects and oversized or unwritable downloads are expected to surface as
 * vf::HttpError, so those cases match on the error text rather than on a status. Temporary files
 * carry the process id in their names and are removed before the test ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/http.hpp"
#include "foundation/json.hpp"
#include "http_test_server.hpp"

namespace vf = vellumark::foundation;
using vellumark::test::FakeHttpServer;
using namespace std::chrono_literals;

TEST(Http, GetPassesHeadersAndReturnsStatusBodyHeaders) {
  FakeHttpServer server;
  // Reply fields are status, body, delay and extra headers. A 404 must come back as an ordinary
  // response with ok() false, not as an exception.
  server.set_reply({404, R"({"message": "Not Found"})", 0ms, {{"X-Trace", "abc"}}});
  vf::HttpOptions options;
  options.headers = {{"Authorization", "Bearer t0k"}, {"Accept", "application/json"}};
  // The query string has to reach the server untouched, as part of the request target.
  vf::HttpResponse response = vf::http_get(server.url("/repos/o/r?x=1"), options);
  EXPECT_EQ(response.status, 404);
  EXPECT_FALSE(response.ok());
  EXPECT_EQ(response.json().at("message").as_string(), "Not Found");
  // Response header lookup ignores case: the server sent X-Trace and the test asks for x-trace. An
  // absent header gives a value that tests false rather than an empty string.
  EXPECT_EQ(response.header("x-trace"), "abc");
  EXPECT_FALSE(response.header("X-Missing"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/repos/o/r?x=1");
  // The recorded request's header() also matches without regard to case.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer t0k");
}

TEST(Http, PostJsonAndOtherMethods) {
  FakeHttpServer server;
  // The body mixes a non-ASCII name, a float and a 5000-byte string, so both the encoding and a
  // larger body are covered.
  vf::Json body =
      vf::Json::object({{"name", "caf\xc3\xa9"}, {"n", 2.0}, {"big", std::string(5000, 'x')}});
  EXPECT_EQ(vf::http_post_json(server.url("/runs"), body).status, 200);
  // The request is brace-initialized with method, URL and raw body text, and the fourth member is
  // left empty. The body string must arrive byte for byte.
  EXPECT_EQ(vf::http_request({"PATCH", server.url("/check/1"), "{\"a\":1}", {}}).status, 200);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Parsing the sent body back compares it as JSON, so the check does not depend on spacing.
  EXPECT_EQ(vf::parse_json(requests[0].body), body);
  EXPECT_NE(requests[0].body.find("caf\\u00e9"), std::string::npos);
  EXPECT_EQ(requests[1].method, "PATCH");
  EXPECT_EQ(requests[1].body, "{\"a\":1}");
}

TEST(Http, MultipartCarriesFileAndFields) {
  FakeHttpServer server;
  auto path =
      std::filesystem::temp_directory_path() / ("vm_upload_" + std::to_string(::getpid()) + ".zip");
  // The content holds an inner NUL byte. sizeof RAW - 1 drops only the array's closing terminator,
  // so every byte, including the inner zero, reaches the file.
  static const char RAW[] = "PK\x03\x04 binary \0 data";
  std::string contents(RAW, sizeof RAW - 1);
  // The temporary ofstream flushes and closes at the end of this statement, so the file is
  // complete before the upload reads it.
  std::ofstream(path, std::ios::binary) << contents;
  vf::HttpResponse response =
      vf::http_post_multipart(server.url("/upload"), {{"org_id", "42"}, {"ref", "refs/heads/main"}},
                              {{"file", path, "artifacts.zip", "application/zip"}});
  // The file is removed before any ASSERT can return early, so it is cleaned up even when a check
  // fails.
  std::filesystem::remove(path);
  EXPECT_EQ(response.status, 200);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  // The boundary value is generated, so only the prefix is matched.
  EXPECT_NE(r.header("Content-Type").find("multipart/form-data; boundary="), std::string::npos);
  EXPECT_NE(r.body.find("name=\"org_id\"\r\n\r\n42\r\n"), std::string::npos);
  EXPECT_NE(r.body.find("name=\"ref\"\r\n\r\nrefs/heads/main\r\n"), std::string::npos);
  // The file bytes, inner NUL included, must follow the part headers and blank line exactly.
  EXPECT_NE(r.body.find("name=\"file\"; filename=\"artifacts.zip\"\r\n"
                        "Content-Type: application/zip\r\n\r\n" +
                        contents),
            std::string::npos);
  // An unreadable file path must throw before anything counts as sent.
  EXPECT_THROW(
      vf::http_post_multipart(server.url("/upload"), {}, {{"file", "/no/such/file", "", ""}}),
      vf::HttpError);
}

TEST(Http, TransportFailuresThrow) {
  // This port belonged to a server whose destructor has already closed its listener, so connecting
  // there fails.
  int dead_port;
  {
    FakeHttpServer closed;
    dead_port = closed.port();
  }
  EXPECT_THROW(vf::http_get("http://127.0.0.1:" + std::to_string(dead_port) + "/"), vf::HttpError);
  // A non-http scheme is rejected with HttpError as well.
  EXPECT_THROW(vf::http_get("file:///etc/passwd"), vf::HttpError);

  FakeHttpServer slow;
  // The server's delay loop checks its stop flag, so destroying slow at the end of the test ends
  // the 120 s wait early.
  slow.set_reply({200, "{}", 120s, {}}); // far beyond the timeout, whatever the load
  vf::HttpOptions options;
  options.timeout = 200ms;
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(vf::http_get(slow.url("/"), options), vf::HttpError);
  // The loose 60 s bound only shows that the client gave up, rather than waiting out the whole
  // delay.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST(Http, OnlySecureAddresses) {
  struct Case {
    std::string url;
    bool secure;
  } cases[] = {
      {"https://api.github.com", true},
      {"HTTPS://Api.GitHub.com/x", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://localhost/x", true},
      {"http://[::1]:9/x", true},
      {"http://api.example.com", false},
      {"http://127.0.0.1@evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"/ci/job/artifacts", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vf::is_secure_address(c.url), c.secure) << c.url;
  }
  // Refused before any lookup or connection, not merely failed.
  try {
    // The .invalid domain never resolves, so an error saying "refused" rather than a lookup
    // failure shows the check ran before any networking.
    vf::http_get("http://intake.example.invalid/");
    ADD_FAILURE() << "sent over plain http";
  } catch (const vf::HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
  }
}

// The token travels with every hop: a redirect may stay on the host, and a 307/308 re-sends the
// body there; to another host or to plain http nothing goes.
TEST(Http, RedirectsStayOnTheHost) {
  FakeHttpServer target; // another port of the same host
  FakeHttpServer start;
  // The "another host" case reaches the same target through localhost instead of 127.0.0.1. The
  // same machine under another host name still counts as a different host.
  struct Case {
    std::string name;
    int status;
    std::string location;
    // When followed is false, the client must throw and the target must see no new request.
    bool followed;
    std::string method_there; // as the target sees it
    std::string body_there;
  } cases[] = {
      {"307 keeps the body", 307, target.url("/next"), true, "POST", "{\"token\": \"t\"}"},
      {"308 keeps the body", 308, target.url("/next"), true, "POST", "{\"token\": \"t\"}"},
      {"303 goes on as GET", 303, target.url("/next"), true, "GET", ""},
      {"302 after POST goes on as GET", 302, target.url("/next"), true, "GET", ""},
      {"another host", 307, "http://localhost:" + std::to_string(target.port()) + "/next", false,
       "", ""},
      {"plain http elsewhere", 307, "http://intake.example.invalid/next", false, "", ""},
      {"https elsewhere", 301, "https://intake.example.invalid/next", false, "", ""},
  };
  // The target's request count is read before each case, so only the hop made in this case is
  // measured.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = target.requests().size();
    // set_reply swaps the handler, so the next request to start gets this case's status and
    // Location.
    start.set_reply({c.status, "", 0ms, {{"Location", c.location}}});
    vf::HttpOptions options;
    options.headers = {{"Authorization", "Bearer t"}};
    auto send = [&] {
      return vf::http_post_json(start.url("/first"), vf::Json::object({{"token", "t"}}), options);
    };
    if (!c.followed) {
      EXPECT_THROW(send(), vf::HttpError);
      EXPECT_EQ(target.requests().size(), before);
      continue;
    }
    // The 200 comes from the target's default Reply, because the target never had a reply set.
    EXPECT_EQ(send().status, 200);
    auto requests = target.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, c.method_there);
    EXPECT_EQ(requests.back().body, c.body_there);
    // The Authorization header from the options must also be sent on the followed hop.
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer t");
  }
}

// Downloads stream to a file; the body of an error status stays in the answer. Either way the
// size is bounded, and a full disk says so.
TEST(Http, GetToFileStreamsTheBody) {
  // in_file is the expected file content, in_body the expected response body, and error a
  // substring the HttpError message must contain (empty when none is expected).
  struct Case {
    std::string name;
    FakeHttpServer::Reply reply;
    std::string device; // written to instead of a fresh file
    std::uint64_t max_bytes;
    std::string in_file;
    std::string in_body;
    std::string error;
  } cases[] = {
      {"success", {200, "zip bytes", 0ms, {}}, "", 100, "zip bytes", "", ""},
      {"error status", {404, "Not Found", 0ms, {}}, "", 100, "", "Not Found", ""},
      {"too large", {200, std::string(5000, 'z'), 0ms, {}}, "", 10, "", "", "larger than 10"},
      {"error too large", {500, std::string(5000, 'z'), 0ms, {}}, "", 10, "", "", "larger than 10"},
      {"full disk", {200, "zip bytes", 0ms, {}}, "/dev/full", 100, "", "", "no space left"},
  };
  // On success the body goes to the file and the answer's body stays empty. An error status keeps
  // its body in the answer and never opens the file. The byte limit applies to both. /dev/full
  // accepts the open but fails every write, which must be reported as no space left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.set_reply(c.reply);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vm_http_" + std::to_string(::getpid()));
    int fd = -1;
    int opened = 0;
    // HttpBodyFile takes an opener, the path and a byte limit. The opener counts its calls, so the
    // test can tell whether the client opened the file at all.
    vf::HttpBodyFile sink{[&] {
                            ++opened;
                            // O_TRUNC empties a file left over from an earlier case, because every
                            // case reuses the same path.
                            fd = ::open(c.device.empty() ? file.c_str() : c.device.c_str(),
                                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                            return fd;
                          },
                          file, c.max_bytes};
    try {
      vf::HttpResponse answer = vf::http_get_to_file(server.url("/a"), sink);
      // Getting here means no exception, so the case must not expect an error.
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(answer.body, c.in_body);
      // The file is opened only when a successful body has to be stored.
      EXPECT_EQ(opened, c.in_file.empty() ? 0 : 1);
      if (!c.in_file.empty()) {
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.in_file);
      }
    } catch (const vf::HttpError& error) {
      EXPECT_NE(c.error, "");
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
    // The test closes the descriptor its opener handed out.
    if (fd >= 0) {
      ::close(fd);
    }
    std::filesystem::remove(file);
  }
}

// A download that is redirected on its host keeps only the final answer's body in the file.
TEST(Http, GetToFileKeepsOnlyTheFinalBodyOfARedirect) {
  FakeHttpServer target;
  target.set_reply({200, "zip bytes", 0ms, {}});
  FakeHttpServer start;
  // The 302 carries a body of its own. If that body were written, the file would not hold just
  // "zip bytes".
  start.set_reply({302, "moved along", 0ms, {{"Location", target.url("/latest")}}});
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vm_http_redirect_" + std::to_string(::getpid()));
  int fd = -1;
  vf::HttpBodyFile sink{[&] {
                          fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                          return fd;
                        },
                        file, 100};
  EXPECT_EQ(vf::http_get_to_file(start.url("/a"), sink).status, 200);
  ::close(fd);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "zip bytes");
  std::filesystem::remove(file);
}
