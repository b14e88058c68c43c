#pragma once
// The HTTP service on Boost.Beast: HTTP/1.1 with keep-alive, plain or over
// TLS, one io_context run by a few threads, each connection on a strand of
// its own. Every wait for a client is bounded, as is every request's size,
// and a request whose header leaves where its body ends in doubt is refused.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "server/api.h"

namespace rookbook::server {

struct ServiceOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8080;  // 0: a free port
  // How long a client may take for the TLS handshake, to send a whole
  // request (its header block within kHeaderTimeout of it), and to take the
  // answer.
  std::chrono::seconds timeout{15};
  int threads = 2;
  // Connections served at once; a connection beyond them is closed at once.
  std::size_t max_connections = 256;
  // HTTPS only when both are set (PEM files: the chain, then its private
  // key); plain HTTP when neither is.
  std::string tls_certificate;
  std::string tls_key;
};

// A request's header block; beyond it the answer is 431.
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

// How long a request's header block may take to arrive, from the request's
// start (on a kept connection, the end of the previous answer); the timeout
// when that is shorter. The whole request, body and all, has the timeout.
inline constexpr std::chrono::seconds kHeaderTimeout{5};

// Listens, calls `ready` with the bound port, and serves until SIGTERM or
// SIGINT; then stops accepting, lets the answers being made finish, and
// returns 0. Returns 1, with the reason on standard error, when it cannot
// listen or cannot use its certificate and key; `ready` is not called then.
int serve(Api& api, const ServiceOptions& options, const std::function<void(unsigned short port)>& ready);

}  // namespace rookbook::server
