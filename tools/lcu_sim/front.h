#pragma once
// The stand-in client's public port, as the real client has one: TLS with the
// stand-in's certificate, the HTTP requests passed through to the HTTP server
// on an inner port, and WebSocket upgrades served here as the event stream
// (WAMP 1.0: [5, NAME] subscribes, [8, NAME, {data, eventType, uri}] is an
// event; "OnJsonApiEvent" subscribes to every event).
//
// Tests drive the stream through the stand-in's control paths (control.h):
// events, dropping every stream, refusing upgrades, going silent (reading
// nothing and so answering no ping), and misbehaving as a hostile peer would
// (see StreamMode), from the upgrade on or from the moment it is asked.

#include <utility>  // first: Asio 1.74's awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "lcu_sim/stream_mode.h"

namespace standin {

class Front {
 public:
  // `configure` sets the certificate on the TLS context; `authorize` is given
  // the Authorization header of every upgrade request and says whether it is
  // the client's own.
  Front(const std::function<bool(SSL_CTX*)>& configure, std::function<bool(const std::string&)> authorize);
  ~Front() { stop(); }

  bool valid() const { return valid_; }

  // Listens on a free port of 127.0.0.1, passing HTTP on to `inner_port`.
  int start(int inner_port);
  void stop();

  // Sends `message` to every stream subscribed to `name` (or to everything).
  void publish(const std::string& name, const std::string& message);
  // Sends `message` to every open stream, subscribed or not.
  void publish_raw(const std::string& message);
  // Ends every open stream at once, without a closing handshake, as a crash would.
  void drop_streams();
  void refuse_upgrades(bool refuse) { refuse_ = refuse; }
  // Silent streams read nothing: no message, ping or close is answered.
  void go_silent(bool silent);
  int open_streams() const { return open_.load(); }
  // Every stream from now on, and every open one, behaves so.
  void set_mode(StreamMode mode);

 private:
  using tcp = boost::asio::ip::tcp;
  using TlsStream = boost::asio::ssl::stream<tcp::socket>;
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  template <typename T>
  using Task = boost::asio::awaitable<T>;

  struct Stream {
    explicit Stream(TlsStream&& tls) : ws(std::move(tls)) {}
    boost::beast::websocket::stream<TlsStream> ws;
    std::set<std::string> topics;
    std::deque<std::string> outbox;
    bool writing = false;
    bool misbehaving = false;  // a mode's own writer holds the stream
  };
  struct Pipe;

  // Runs `act` for every open stream, on the io thread.
  void each_stream(std::function<void(const std::shared_ptr<Stream>&)> act);

  Task<void> accept_loop();
  Task<void> serve(TlsStream tls);
  static Task<std::optional<Request>> read_request(TlsStream& tls, boost::beast::flat_buffer& buffer);
  Task<void> stream(TlsStream tls, Request upgrade);
  void start_mode(const std::shared_ptr<Stream>& s);
  Task<void> misbehave(std::shared_ptr<Stream> s, StreamMode mode);
  void send(const std::shared_ptr<Stream>& s, const std::string& message);
  void write_next(const std::shared_ptr<Stream>& s);
  Task<void> pass_through(TlsStream tls, boost::beast::flat_buffer buffer, Request first);
  static Task<std::optional<Request>> requests(std::shared_ptr<Pipe> pipe, boost::beast::flat_buffer buffer);
  static Task<void> answers(std::shared_ptr<Pipe> pipe);

  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::function<bool(const std::string&)> authorize_;
  int inner_port_ = 0;
  bool valid_ = false;
  std::thread thread_;
  std::set<std::shared_ptr<Stream>> streams_;  // on the io thread only
  std::atomic<bool> refuse_{false};
  std::atomic<bool> silent_{false};
  std::atomic<StreamMode> mode_{StreamMode::kNormal};
  std::atomic<int> open_{0};
};

}  // namespace standin
