#pragma once
// A WebSocket client over TLS for a local service's event stream, on the
// platform's backend (Boost.Beast here, websocket_beast.cpp; WinHTTP on
// Windows, websocket_winhttp.cpp). One connection runs to its end on the
// calling thread. Every wait is bounded: connecting (TCP, TLS and the upgrade
// together), and silence once open (the peer is pinged halfway, and a peer
// that answers nothing past the bound is gone; WinHTTP cannot ping, so there
// only a closed socket ends a quiet stream). A message is bounded in size, and in time once its first bytes
// arrived. A peer is closed as misbehaving when it sends control frames far
// faster than any real service, a message that does not complete in time
// (endless empty fragments included), or a binary message: the services
// followed here speak text. The authorization goes out in the upgrade request
// only and never into any text this reports.

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/tls_trust.h"

namespace rookbook {

struct WebSocketConfig {
  int port = 0;  // on 127.0.0.1
  std::string target = "/";
  std::string authorization;  // the Authorization header's value
  // The link's own certificate rules; when they cannot be applied (pinned
  // text without a certificate), the connection is not tried.
  TlsTrust trust;
  std::chrono::milliseconds connect{std::chrono::seconds(10)};
  std::chrono::milliseconds idle{std::chrono::seconds(20)};
  std::size_t max_message = std::size_t{16} << 20;
  // A message whose bytes began arriving must be whole within this; a real
  // service's message over loopback takes milliseconds.
  std::chrono::milliseconds message_time{std::chrono::seconds(10)};
  // Pings, pongs and closes in any one second; a real service pings every
  // few seconds at most.
  unsigned max_control_per_second = 20;
};

struct WebSocketHandlers {
  std::function<void()> on_open;                     // the upgrade was accepted
  std::function<void(std::string_view)> on_message;  // each message, in order
};

struct WebSocketEnd {
  bool opened = false;  // the upgrade was accepted
  bool misbehaved = false;  // the peer broke one of the bounds above
  // Why the connection ended, in the library's words after what was being
  // done ("the upgrade failed: ..."); empty when `stop` ended it.
  std::string reason;
};

// Connects, upgrades, sends each of `greeting` in order, then hands every
// message to on_message until the peer closes, a bound passes, or `stop` is
// requested.
WebSocketEnd run_websocket(const WebSocketConfig& config, const std::vector<std::string>& greeting,
                           const WebSocketHandlers& handlers, std::stop_token stop);

}  // namespace rookbook
