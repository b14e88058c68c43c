#pragma once
// One libcurl handle for one command call: its requests run one after
// another on it, reusing the connection. Every wait is bounded, and the
// program's closing aborts a request in flight.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace rookbook {

struct HttpLimits {
  std::chrono::seconds connect{10};  // to establish the connection (TLS included)
  std::chrono::seconds idle{60};     // without a single byte arriving
  // A response body, counted after decoding, so that a compressed reply cannot
  // grow past it either. The League Client's largest document (a 200-game
  // history) is about 1 MB.
  std::size_t max_body = std::size_t{64} << 20;
};

// Why an exchange did not complete: no response arrived (the connection, TLS,
// a bound on waiting, the client itself), or the response's body could not be
// read or used. Every client reports its failures as one of these two kinds.
struct HttpFailure {
  enum class Kind { kTransport, kBody };
  Kind kind = Kind::kTransport;
  std::string description;  // the library's own words
};

struct HttpResponse {
  // Set when a response began to arrive (a status line was read).
  long status = 0;
  std::string body;
  // Unset when the exchange completed.
  std::optional<HttpFailure> failure;
  bool completed() const { return !failure; }
  bool responded() const { return status != 0; }
};

class HttpSession {
 public:
  explicit HttpSession(std::stop_token stop, HttpLimits limits = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Offers every content encoding libcurl can decode (for public services).
  void accept_compression();
  // For settings of one client's own (certificates); nullptr when libcurl
  // could not make a handle, and every request then fails as a transport failure.
  CURL* handle() { return curl_; }

  HttpResponse get(const std::string& url, const std::vector<std::string>& headers);
  HttpResponse post(const std::string& url, const std::vector<std::string>& headers, std::string_view body);

 private:
  static HttpResponse unusable();
  static std::size_t append_body(char* data, std::size_t size, std::size_t count, void* self);
  HttpResponse perform(const std::string& url, const std::vector<std::string>& headers);

  CURL* curl_ = nullptr;
  std::stop_token stop_;
  HttpLimits limits_;
  // Where the body of the request in flight goes; the write callback's data.
  std::string* body_ = nullptr;
  bool too_large_ = false;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace rookbook
