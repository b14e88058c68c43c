#include "core/websocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <optional>

namespace rookbook {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One connection's steps, each started by the one before on the io thread.
class Connection {
 public:
  Connection(net::io_context& io, net::ssl::context& tls, const WebSocketConfig& config,
             const std::vector<std::string>& greeting, const WebSocketHandlers& handlers)
      : io_(io), ws_(io, tls), config_(config), greeting_(greeting.begin(), greeting.end()), handlers_(handlers) {}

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
      if (handlers_.on_open) handlers_.on_open();
      greet();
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
      const auto data = buffer_.cdata();
      const std::string_view message(static_cast<const char*>(data.data()), data.size());
      if (handlers_.on_message) handlers_.on_message(message);
      buffer_.consume(buffer_.size());
      read();
    });
  }

  void fail(const char* what, const beast::error_code& ec) { finish(std::string(what) + ": " + ec.message()); }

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
};

}  // namespace

WebSocketEnd run_websocket(const WebSocketConfig& config, const std::vector<std::string>& greeting,
                           const WebSocketHandlers& handlers, std::stop_token stop) {
  WebSocketEnd end;
  if (stop.stop_requested()) return end;
  net::ssl::context tls(net::ssl::context::tls_client);
  tls.set_verify_mode(net::ssl::verify_peer);
  if (config.configure_tls && !config.configure_tls(tls.native_handle())) {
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
