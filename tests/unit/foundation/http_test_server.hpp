// A tiny HTTP/1.1 server on 127.0.0.1 for tests: records every request and answers with a
// configurable reply (status, body, delay). One connection at a time, closed after each reply.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vellumark::test {

// Constructing a server binds it and starts the serving thread at once. Destruction sets the stop
// flag and joins the thread. Copying is deleted because the thread holds this pointer.
class FakeHttpServer {
public:
  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Scans the headers in order and returns the first case-insensitive match. Returns an empty
    // string when the header is absent, so a missing header and an empty one look the same.
    std::string header(const std::string& name) const {
      for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
          return value;
        }
      }
      return "";
    }
  };
  struct Reply {
    // These defaults (200 with body "{}") answer every request until a handler is set.
    int status = 200;
    std::string body = "{}";
    std::chrono::milliseconds delay{0};
    std::vector<std::pair<std::string, std::string>> headers;
  };
  using Handler = std::function<Reply(const Request&)>;

  FakeHttpServer() {
    // The address is zeroed, so the port is 0 and the kernel picks a free one. getsockname then
    // reads back the port actually bound.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot start the fake HTTP server");
    }
    // port_ is set before the thread starts, so url() and port() are valid as soon as construction
    // returns.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;
  ~FakeHttpServer() {
    // serve polls with a 50 ms timeout, so it sees the flag soon after it is set.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  void set_reply(Reply reply) {
    // The lambda captures its own copy of reply and returns that same reply for every request.
    set_handler([reply](const Request&) { return reply; });
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the test can inspect it while the server thread
    // keeps appending.
    return requests_;
  }
  // Waits until at least count requests are recorded. Returns false if the timeout passes first.
  // Each recorded request wakes the waiters.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }

private:
  void serve() {
    while (!stop_) {
      pollfd fd{listener_, POLLIN, 0};
      // A timeout or poll error just loops, so stop_ is checked at least every 50 ms.
      if (::poll(&fd, 1, 50) <= 0) {
        continue;
      }
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        // Each connection is read, answered and closed before the next accept, so requests are
        // handled strictly one at a time.
        handle(connection);
        ::close(connection);
      }
    }
  }

  bool read_more(int connection, std::string& data) {
    pollfd fd{connection, POLLIN, 0};
    // A read waits at most 2 s. It returns false on timeout, peer close or error, and handle()
    // then gives up or stops reading.
    if (::poll(&fd, 1, 2000) <= 0) {
      return false;
    }
    char buffer[65536];
    ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return false;
    }
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  void handle(int connection) {
    std::string data;
    std::size_t header_end;
    // Reads until the blank line that ends the header block.
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(connection, data)) {
        return;
      }
    }
    Request request;
    std::size_t line_end = data.find("\r\n");
    std::string first = data.substr(0, line_end);
    // The request line is "METHOD target version". The method ends at the first space, and the
    // target runs from there to the last space. For example, "GET /repos/o/r?x=1 HTTP/1.1" yields
    // GET and /repos/o/r?x=1.
    request.method = first.substr(0, first.find(' '));
    request.target = first.substr(first.find(' ') + 1);
    request.target = request.target.substr(0, request.target.rfind(' '));
    for (std::size_t pos = line_end + 2; pos < header_end;) {
      std::size_t next = data.find("\r\n", pos);
      std::string line = data.substr(pos, next - pos);
      auto colon = line.find(':');
      // The value after the first colon loses its leading spaces, and the header name is kept
      // exactly as sent.
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(line.substr(0, colon), value);
      pos = next + 2;
    }
    // A missing Content-Length parses as 0, giving an empty body.
    std::size_t length = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
    // The header end plus 4 bytes for CRLFCRLF plus length is where the body ends. If the peer
    // stops early, substr keeps what arrived.
    while (data.size() < header_end + 4 + length) {
      if (!read_more(connection, data)) {
        break;
      }
    }
    request.body = data.substr(header_end + 4, length);

    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // The handler is copied under the lock and called outside it, so set_handler can run
      // concurrently with a request.
      handler = handler_;
    }
    Reply reply = handler ? handler(request) : Reply{};
    {
      std::lock_guard lock(mutex_);
      // The request is recorded before the delay, so a test can see it even when the client times
      // out waiting for the reply.
      requests_.push_back(request);
    }
    arrived_.notify_all();
    auto until = std::chrono::steady_clock::now() + reply.delay;
    // Sleeping in 5 ms steps while checking stop_ keeps a long delay from holding up the
    // destructor.
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The reason phrase is always "Status". Custom headers come first, then Content-Length and
    // Connection: close.
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
    for (const auto& [name, value] : reply.headers) {
      response += name + ": " + value + "\r\n";
    }
    response += "Content-Length: " + std::to_string(reply.body.size()) +
                "\r\nConnection: close\r\n\r\n" + reply.body;
    ::send(connection, response.data(), response.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards handler_ and requests_. It is mutable so const requests() can lock it.
  mutable std::mutex mutex_;
  // Signalled after each recorded request, and used with mutex_.
  std::condition_variable arrived_;
  Handler handler_;
  std::vector<Request> requests_;
};

} // namespace vellumark::test
