// The event stream on Boost.Beast and OpenSSL.
#include "core/websocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <functional>
#include <limits>
#include <optional>

#include "core/tls_openssl.h"

namespace rookbook {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Beast's hook into every read of the socket, used to see bytes arrive
// without a message completing; it limits nothing.
class ReadWatch {
 public:
  std::function<void()> on_read;

 private:
  friend class beast::rate_policy_access;
  static std::size_t available_read_bytes() { return (std::numeric_limits<std::size_t>::max)(); }
  static std::size_t available_write_bytes() { return (std::numeric_limits<std::size_t>::max)(); }
  void transfer_read_bytes(std::size_t) {
    if (on_read) on_read();
  }
  static void transfer_write_bytes(std::size_t) {}
  static void on_timer() {}
};

using TcpStream = beast::basic_stream<tcp, net::any_io_executor, ReadWatch>;
using Stream = websocket::stream<beast::ssl_stream<TcpStream>>;
using Clock = std::chrono::steady_clock;

// One connection's steps, each started by the one before on the io thread.
class Connection {
 public:
  Connection(net::io_context& io, net::ssl::context& tls, const WebSocketConfig& config,
             const std::vector<std::string>& greeting, const WebSocketHandlers& handlers)
      : io_(io),
        ws_(io, tls),
        config_(config),
        greeting_(greeting.begin(), greeting.end()),
        handlers_(handlers),
        message_timer_(io) {}

  void start() {
    beast::get_lowest_layer(ws_).expires_after(config_.connect);
    const tcp::endpoint peer(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(config_.port));
    beast::get_lowest_layer(ws_).async_connect(peer, [this](beast::error_code ec) {
      if (ec) return fail("the connection failed", ec);
      ws_.next_layer().async_handshake(net::ssl::stream_base::client, [this](beast::error_code ec2) {
        if (ec2) return fail("the TLS handshake failed", ec2);
        upgrade();
      });
    });
  }

  WebSocketEnd& end() { return end_; }

 private:
  void upgrade() {
    // From here Beast's own bounds hold: the upgrade, then silence (with pings).
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout bounds{};
    bounds.handshake_timeout = config_.connect;
    bounds.idle_timeout = config_.idle;
    bounds.keep_alive_pings = true;
    ws_.set_option(bounds);
    ws_.read_message_max(config_.max_message);
    const std::string authorization = config_.authorization;
    ws_.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& req) {
      if (!authorization.empty()) req.set(beast::http::field::authorization, authorization);
    }));
    ws_.async_handshake("127.0.0.1:" + std::to_string(config_.port), config_.target, [this](beast::error_code ec) {
      if (ec) return fail("the upgrade failed", ec);
      end_.opened = true;
      watch_peer();
      if (handlers_.on_open) handlers_.on_open();
      greet();
    });
  }

  // From the upgrade on, what the peer sends is held to the config's bounds.
  void watch_peer() {
    beast::get_lowest_layer(ws_).rate_policy().on_read = [this] {
      if (message_started_) return;
      message_started_ = Clock::now();
      if (!message_timer_armed_) arm_message_timer(*message_started_ + config_.message_time);
    };
    ws_.control_callback([this](websocket::frame_type, beast::string_view) {
      message_started_.reset();  // a whole frame: nothing is left half read
      const auto now = Clock::now();
      if (now - control_window_ >= std::chrono::seconds(1)) {
        control_window_ = now;
        control_count_ = 0;
      }
      if (++control_count_ > config_.max_control_per_second) {
        misbehave("the other side sent control frames faster than " +
                  std::to_string(config_.max_control_per_second) + " a second");
      }
    });
  }

  void arm_message_timer(Clock::time_point at) {
    message_timer_armed_ = true;
    message_timer_.expires_at(at);
    message_timer_.async_wait([this](beast::error_code ec) {
      message_timer_armed_ = false;
      if (ec || !message_started_) return;
      const auto due = *message_started_ + config_.message_time;
      if (Clock::now() < due) return arm_message_timer(due);
      misbehave("a message did not complete within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(config_.message_time).count()) + " s");
    });
  }

  void greet() {
    if (greeting_.empty()) return read();
    ws_.text(true);
    ws_.async_write(net::buffer(greeting_.front()), [this](beast::error_code ec, std::size_t) {
      if (ec) return fail("a message could not be sent", ec);
      greeting_.pop_front();
      greet();
    });
  }

  void read() {
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      if (ec == websocket::error::closed) return finish("the stream was closed by the other side");
      if (ec) return fail("the stream ended", ec);
      message_started_.reset();
      if (ws_.got_binary()) return misbehave("the other side sent a binary message where text was expected");
      const auto data = buffer_.cdata();
      const std::string_view message(static_cast<const char*>(data.data()), data.size());
      if (handlers_.on_message) handlers_.on_message(message);
      buffer_.consume(buffer_.size());
      read();
    });
  }

  void fail(const char* what, const beast::error_code& ec) { finish(std::string(what) + ": " + ec.message()); }

  void misbehave(std::string why) {
    if (!done_) end_.misbehaved = true;
    finish("closed as misbehaving: " + why);
  }

  void finish(std::string reason) {
    if (!done_) end_.reason = std::move(reason);
    done_ = true;
    io_.stop();
  }

  net::io_context& io_;
  Stream ws_;
  const WebSocketConfig& config_;
  std::deque<std::string> greeting_;
  const WebSocketHandlers& handlers_;
  beast::flat_buffer buffer_;
  WebSocketEnd end_;
  bool done_ = false;
  // When bytes began to arrive with no message or control frame complete since.
  std::optional<Clock::time_point> message_started_;
  net::steady_timer message_timer_;
  bool message_timer_armed_ = false;
  Clock::time_point control_window_{};
  unsigned control_count_ = 0;
};

}  // namespace

WebSocketEnd run_websocket(const WebSocketConfig& config, const std::vector<std::string>& greeting,
                           const WebSocketHandlers& handlers, std::stop_token stop) {
  WebSocketEnd end;
  if (stop.stop_requested()) return end;
  net::ssl::context tls(net::ssl::context::tls_client);
  tls.set_verify_mode(net::ssl::verify_peer);
  if (!apply_tls_trust(tls.native_handle(), config.trust, "127.0.0.1")) {
    end.reason = "the certificate settings could not be applied";
    return end;
  }
  net::io_context io(1);
  std::optional<WebSocketEnd> result;
  {
    Connection connection(io, tls, config, greeting, handlers);
    // Closing the program ends the stream at once, wherever it waits.
    std::stop_callback on_stop(stop, [&io] { io.stop(); });
    connection.start();
    io.run();
    result = std::move(connection.end());
    if (stop.stop_requested()) result->reason.clear();
  }
  return std::move(*result);
}

}  // namespace rookbook
