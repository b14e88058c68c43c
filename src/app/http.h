#pragma once
// One libcurl handle for one command call: its requests run one after
// another on it, reusing the connection. Every wait is bounded, and the
// program's closing aborts a request in flight.

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace rookbook {

struct HttpLimits {
  std::chrono::seconds connect{10};  // to establish the connection (TLS included)
  std::chrono::seconds idle{60};     // without a single byte arriving
};

struct HttpResponse {
  // Set when a response began to arrive (a status line was read).
  long status = 0;
  std::string body;
  // Empty when the exchange completed; otherwise the library's description.
  std::string error;
  bool completed() const { return error.empty(); }
  bool responded() const { return status != 0; }
};

class HttpSession {
 public:
  explicit HttpSession(std::stop_token stop, HttpLimits limits = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  bool valid() const { return curl_ != nullptr; }
  // Offers every content encoding libcurl can decode (for public services).
  void accept_compression();
  CURL* handle() { return curl_; }

  HttpResponse get(const std::string& url, const std::vector<std::string>& headers);
  HttpResponse post(const std::string& url, const std::vector<std::string>& headers, std::string_view body);

 private:
  HttpResponse perform(const std::string& url, const std::vector<std::string>& headers);

  CURL* curl_ = nullptr;
  std::stop_token stop_;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace rookbook
