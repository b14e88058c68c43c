#pragma once
// One HTTP session for one command call: its requests run one after another
// on it, over the platform's backend (libcurl here, http_curl.cpp). Every
// wait is bounded, and the program's closing aborts a request in flight.
//
// The backend's handles outlive their sessions in a process-wide pool, with their open
// connections and TLS sessions, so that the next call to the same origin
// skips the connection and the handshake. A pooled handle is reset before it
// serves again: a session sets every option of its own, and libcurl reuses a
// kept connection only for a request with the same origin and the same
// certificate settings; any new connection is checked in full. Two sessions
// in flight never share a handle, so they never share a connection.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/tls_trust.h"

namespace rookbook {

struct HttpLimits {
  std::chrono::seconds connect{10};  // to establish the connection (TLS included)
  std::chrono::seconds idle{60};     // without a single byte arriving
  // A response body, counted after decoding, so that a compressed reply cannot
  // grow past it either. The League Client's largest document (a 200-game
  // history) is about 1 MB.
  std::size_t max_body = std::size_t{64} << 20;
  // The whole exchange, however its bytes come: a peer that trickles a byte
  // now and then never trips `idle`. Zero: no bound beyond the others.
  std::chrono::seconds total{0};
  // The response's header block: its fields, and its bytes (names, values and
  // line ends). Discord and the CDNs send a few dozen fields, a few KiB.
  std::size_t max_headers = 128;
  std::size_t max_header_bytes = std::size_t{64} << 10;
};

// Why an exchange did not complete: no response arrived (the connection, TLS,
// a bound on waiting, the client itself), or the response's body could not be
// read or used. Every client reports its failures as one of these two kinds.
struct HttpFailure {
  enum class Kind { kTransport, kBody };
  Kind kind = Kind::kTransport;
  std::string description;  // the library's own words
  // The server's certificate was refused: a player's advice differs from a server that is down.
  bool untrusted_certificate = false;
};

struct HttpHeader {
  std::string name;
  std::string value;  // without the blanks around it
};

struct HttpResponse {
  // Set when a response began to arrive (a status line was read).
  long status = 0;
  // The final response's fields, in the order they came.
  std::vector<HttpHeader> headers;
  std::string body;
  // Unset when the exchange completed.
  std::optional<HttpFailure> failure;
  bool completed() const { return !failure; }
  bool responded() const { return status != 0; }
  // The value of the first field named `name`, in any case; nothing when none is.
  std::optional<std::string> header(std::string_view name) const;
};

// Closes the kept connections of every idle pooled handle; sessions in
// flight keep theirs. The next call to any origin connects afresh.
void drop_kept_connections();

class HttpSession {
 public:
  // `origin` (scheme, host and port) picks a pooled handle that last served
  // it, whose connection is likely still open; any idle handle serves otherwise.
  explicit HttpSession(std::stop_token stop, HttpLimits limits = {}, std::string_view origin = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Offers every content encoding the backend can decode (for public services).
  void accept_compression();
  // The certificates this session's links accept; the system's trust otherwise.
  void trust(TlsTrust rules);

  HttpResponse get(const std::string& url, const std::vector<std::string>& headers);
  HttpResponse post(const std::string& url, const std::vector<std::string>& headers, std::string_view body);

  // The backend's own state, complete only in its files.
  struct Backend;
  Backend& backend() { return *backend_; }

 private:
  std::unique_ptr<Backend> backend_;
};

}  // namespace rookbook
