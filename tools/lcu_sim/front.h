#pragma once
// The stand-in client's public port, as the real client has one: TLS with the
// stand-in's certificate, the HTTP requests passed through to the HTTP server
// on an inner port, and WebSocket upgrades served here as the event stream
// (WAMP 1.0: [5, NAME] subscribes, [8, NAME, {data, eventType, uri}] is an
// event; "OnJsonApiEvent" subscribes to every event).
//
// Tests drive the stream through the stand-in's control paths (see main.cpp):
// events, dropping every stream, refusing upgrades, going silent (reading
// nothing and so answering no ping), and misbehaving as a hostile peer would
// (see StreamMode), from the upgrade on or from the moment it is asked.

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace standin {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using TlsStream = net::ssl::stream<tcp::socket>;

// How every stream behaves, besides answering subscriptions.
enum class StreamMode {
  kNormal,
  kFlood,           // the same "EndOfGame" event, as fast as the reader takes it
  kFloodChanging,   // "EndOfGame" and "WaitingForStats" in turn, each a change
  kDropAfterUpgrade,
  kPingFlood,       // pings, as fast as the reader takes them
  kEmptyFragments,  // a text message begun and never ended: empty fragments without end
  kBinary,          // the "EndOfGame" event in a binary frame
};

inline std::optional<StreamMode> stream_mode(const std::string& name) {
  static const std::pair<const char*, StreamMode> kNames[] = {
      {"normal", StreamMode::kNormal},         {"flood", StreamMode::kFlood},
      {"flood-changing", StreamMode::kFloodChanging}, {"drop-after-upgrade", StreamMode::kDropAfterUpgrade},
      {"ping-flood", StreamMode::kPingFlood},  {"empty-fragments", StreamMode::kEmptyFragments},
      {"binary", StreamMode::kBinary}};
  for (const auto& [n, m] : kNames) {
    if (name == n) return m;
  }
  return std::nullopt;
}

inline std::string phase_event(const std::string& phase) {
  return R"([8,"OnJsonApiEvent_lol-gameflow_v1_gameflow-phase",{"data":")" + phase +
         R"(","eventType":"Update","uri":"/lol-gameflow/v1/gameflow-phase"}])";
}

class Front {
 public:
  // `configure` sets the certificate on the TLS context.
  Front(const std::function<bool(SSL_CTX*)>& configure, std::string expected_auth)
      : tls_(net::ssl::context::tls_server), acceptor_(io_), expected_auth_(std::move(expected_auth)) {
    valid_ = configure(tls_.native_handle());
  }
  ~Front() { stop(); }

  bool valid() const { return valid_; }
  // Told every Authorization header an upgrade request carried.
  void on_authorization(std::function<void(const std::string&)> seen) { on_authorization_ = std::move(seen); }

  // Listens on a free port of 127.0.0.1, passing HTTP on to `inner_port`.
  int start(int inner_port) {
    inner_port_ = inner_port;
    acceptor_.open(tcp::v4());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
    acceptor_.listen();
    net::co_spawn(io_, accept_loop(), net::detached);
    thread_ = std::thread([this] { io_.run(); });
    return acceptor_.local_endpoint().port();
  }

  void stop() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Sends `message` to every stream subscribed to `name` (or to everything).
  void publish(const std::string& name, const std::string& message) {
    net::post(io_, [this, name, message] {
      for (const auto& s : streams_) {
        if (s->topics.count(name) != 0 || s->topics.count("OnJsonApiEvent") != 0) send(s, message);
      }
    });
  }
  // Sends `message` to every open stream, subscribed or not.
  void publish_raw(const std::string& message) {
    net::post(io_, [this, message] {
      for (const auto& s : streams_) send(s, message);
    });
  }
  // Ends every open stream at once, without a closing handshake, as a crash would.
  void drop_streams() {
    net::post(io_, [this] {
      for (const auto& s : streams_) {
        beast::error_code ec;
        beast::get_lowest_layer(s->ws).close(ec);
      }
    });
  }
  void refuse_upgrades(bool refuse) { refuse_ = refuse; }
  // Silent streams read nothing: no message, ping or close is answered.
  void go_silent(bool silent) {
    silent_ = silent;
    if (!silent) return;
    // A read already waiting would answer the next ping: it is called off.
    net::post(io_, [this] {
      for (const auto& s : streams_) {
        beast::error_code ec;
        beast::get_lowest_layer(s->ws).cancel(ec);
      }
    });
  }
  int open_streams() const { return open_.load(); }
  // Every stream from now on, and every open one, behaves so.
  void set_mode(StreamMode mode) {
    mode_ = mode;
    net::post(io_, [this] {
      for (const auto& s : streams_) start_mode(s);
    });
  }

 private:
  struct Stream {
    explicit Stream(TlsStream&& tls) : ws(std::move(tls)) {}
    websocket::stream<TlsStream> ws;
    std::set<std::string> topics;
    std::deque<std::string> outbox;
    bool writing = false;
    bool misbehaving = false;  // a mode's own writer holds the stream
  };

  net::awaitable<void> accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor_.async_accept(net::redirect_error(net::use_awaitable, ec));
      if (ec) co_return;
      socket.set_option(tcp::no_delay(true), ec);
      net::co_spawn(io_, serve(TlsStream(std::move(socket), tls_)), net::detached);
    }
  }

  static std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  }

  // The value of header `name` (lower case) in a request head, or empty.
  static std::string header(const std::string& head, const std::string& name) {
    const std::string l = lower(head);
    const auto at = l.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    std::size_t start = at + 3 + name.size();
    const std::size_t stop = head.find("\r\n", start);
    while (start < stop && head[start] == ' ') ++start;
    return head.substr(start, stop - start);
  }

  net::awaitable<void> serve(TlsStream tls) {
    beast::error_code ec;
    co_await tls.async_handshake(net::ssl::stream_base::server, net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return;
    // The request head decides: an upgrade stays here, anything else goes on.
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const std::size_t n =
          co_await tls.async_read_some(net::buffer(chunk), net::redirect_error(net::use_awaitable, ec));
      if (ec) co_return;
      head.append(chunk, n);
      if (head.size() > (1 << 16)) co_return;
    }
    if (lower(header(head, "upgrade")) == "websocket") {
      co_await stream(std::move(tls), std::move(head));
    } else {
      co_await pass_through(std::move(tls), std::move(head));
    }
  }

  net::awaitable<void> stream(TlsStream tls, std::string head) {
    beast::error_code ec;
    auto reply = [&](const char* status) -> net::awaitable<void> {
      const std::string text = std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      co_await net::async_write(tls, net::buffer(text), net::redirect_error(net::use_awaitable, ec));
    };
    if (on_authorization_ && !header(head, "authorization").empty()) on_authorization_(header(head, "authorization"));
    if (header(head, "authorization") != expected_auth_) {
      co_await reply("401 Unauthorized");
      co_return;
    }
    if (refuse_) {
      co_await reply("403 Forbidden");
      co_return;
    }
    auto s = std::make_shared<Stream>(std::move(tls));
    co_await s->ws.async_accept(net::buffer(head), net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return;
    streams_.insert(s);
    ++open_;
    if (mode_ == StreamMode::kDropAfterUpgrade) {
      beast::get_lowest_layer(s->ws).close(ec);
    } else {
      start_mode(s);
    }
    beast::flat_buffer buffer;
    for (;;) {
      if (silent_) {
        // Hold the connection and answer nothing until dropped.
        net::steady_timer wait(io_, std::chrono::milliseconds(100));
        co_await wait.async_wait(net::redirect_error(net::use_awaitable, ec));
        if (!beast::get_lowest_layer(s->ws).is_open()) break;
        continue;
      }
      co_await s->ws.async_read(buffer, net::redirect_error(net::use_awaitable, ec));
      if (ec == net::error::operation_aborted && silent_) continue;
      if (ec) break;
      const std::string message = beast::buffers_to_string(buffer.cdata());
      buffer.consume(buffer.size());
      // [5, "NAME"]: a subscription; anything else is ignored, as the client does.
      const auto first = message.find('"');
      const auto last = message.rfind('"');
      if (message.rfind("[5,", 0) == 0 && first != std::string::npos && last > first) {
        s->topics.insert(message.substr(first + 1, last - first - 1));
      }
    }
    streams_.erase(s);
    --open_;
  }

  void start_mode(const std::shared_ptr<Stream>& s) {
    const StreamMode mode = mode_;
    if (s->misbehaving || s->writing || mode == StreamMode::kNormal || mode == StreamMode::kDropAfterUpgrade) return;
    s->misbehaving = true;
    net::co_spawn(io_, misbehave(s, mode), net::detached);
  }

  // The stream's only writer while the mode lasts; the mode's end ends it.
  net::awaitable<void> misbehave(std::shared_ptr<Stream> s, StreamMode mode) {
    beast::error_code ec;
    const std::string end_of_game = phase_event("EndOfGame");
    const std::string waiting = phase_event("WaitingForStats");
    bool turn = false;
    if (mode == StreamMode::kBinary) {
      s->ws.binary(true);
      co_await s->ws.async_write(net::buffer(end_of_game), net::redirect_error(net::use_awaitable, ec));
      s->ws.text(true);
    }
    while (!ec && mode != StreamMode::kBinary && mode_ == mode) {
      switch (mode) {
        case StreamMode::kFlood:
        case StreamMode::kFloodChanging:
          s->ws.text(true);
          co_await s->ws.async_write(net::buffer(turn && mode == StreamMode::kFloodChanging ? waiting : end_of_game),
                                     net::redirect_error(net::use_awaitable, ec));
          turn = !turn;
          break;
        case StreamMode::kPingFlood:
          co_await s->ws.async_ping({}, net::redirect_error(net::use_awaitable, ec));
          break;
        case StreamMode::kEmptyFragments:
          s->ws.text(true);
          co_await s->ws.async_write_some(false, net::const_buffer(), net::redirect_error(net::use_awaitable, ec));
          break;
        default:
          break;
      }
    }
    s->misbehaving = false;
    if (!s->writing) write_next(s);  // what was published meanwhile
  }

  void send(const std::shared_ptr<Stream>& s, const std::string& message) {
    s->outbox.push_back(message);
    if (s->misbehaving) return;  // the mode's writer has the stream; this waits for it
    if (!s->writing) write_next(s);
  }

  void write_next(const std::shared_ptr<Stream>& s) {
    if (s->outbox.empty() || silent_) {
      s->writing = false;
      return;
    }
    s->writing = true;
    s->ws.text(true);
    s->ws.async_write(net::buffer(s->outbox.front()), [this, s](beast::error_code ec, std::size_t) {
      s->outbox.pop_front();
      if (ec) {
        s->outbox.clear();
        s->writing = false;
        return;
      }
      write_next(s);
    });
  }

  // One passed-through connection: both directions hold it, and the first to
  // end closes both sockets so that the other ends too, unless the client
  // asked for the event stream on it: then the TLS side is the stream's.
  struct Pipe {
    Pipe(TlsStream&& t, net::io_context& io) : tls(std::move(t)), inner(io), answers_ended(io) {}
    TlsStream tls;
    tcp::socket inner;
    bool upgrading = false;
    bool answering = true;             // the inner server's answers are still copied back
    net::steady_timer answers_ended;   // cancelled once they are not
    void close() {
      beast::error_code ec;
      inner.close(ec);
      if (!upgrading) tls.lowest_layer().close(ec);
    }
  };

  net::awaitable<void> pass_through(TlsStream tls, std::string head) {
    beast::error_code ec;
    auto pipe = std::make_shared<Pipe>(std::move(tls), io_);
    co_await pipe->inner.async_connect(
        tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(inner_port_)),
        net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return;
    pipe->inner.set_option(tcp::no_delay(true), ec);
    co_await net::async_write(pipe->inner, net::buffer(head), net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return;
    // The answers go back while later requests of a kept connection go on.
    net::co_spawn(io_, answers(pipe), net::detached);
    std::string upgrade = co_await requests(pipe);
    if (upgrade.empty()) co_return;
    // A client may ask for the stream on the connection it was shown the
    // certificate on (WinHTTP keeps one per host for the whole process).
    while (pipe->answering) {
      pipe->answers_ended.expires_at(net::steady_timer::time_point::max());
      co_await pipe->answers_ended.async_wait(net::redirect_error(net::use_awaitable, ec));
    }
    co_await stream(std::move(pipe->tls), std::move(upgrade));
  }

  // Copies the client's requests to the inner server until either side ends,
  // or until a request asks for the event stream: that request's head then.
  net::awaitable<std::string> requests(std::shared_ptr<Pipe> pipe) {
    beast::error_code ec;
    char chunk[16384];
    std::string got;
    for (;;) {
      const std::size_t n =
          co_await pipe->tls.async_read_some(net::buffer(chunk), net::redirect_error(net::use_awaitable, ec));
      if (ec) break;
      got.append(chunk, n);
      // A GET's head is read whole before it is passed on.
      if (got.rfind("GET ", 0) == 0 && got.find("\r\n\r\n") == std::string::npos && got.size() < (1 << 16)) continue;
      if (got.rfind("GET ", 0) == 0 && lower(header(got, "upgrade")) == "websocket") {
        pipe->upgrading = true;
        pipe->close();
        co_return got;
      }
      co_await net::async_write(pipe->inner, net::buffer(got), net::redirect_error(net::use_awaitable, ec));
      if (ec) break;
      got.clear();
    }
    pipe->close();
    co_return std::string();
  }

  // Copies the inner server's answers back until either side ends.
  static net::awaitable<void> answers(std::shared_ptr<Pipe> pipe) {
    beast::error_code ec;
    char chunk[16384];
    for (;;) {
      const std::size_t n =
          co_await pipe->inner.async_read_some(net::buffer(chunk), net::redirect_error(net::use_awaitable, ec));
      if (ec) break;
      co_await net::async_write(pipe->tls, net::buffer(chunk, n), net::redirect_error(net::use_awaitable, ec));
      if (ec) break;
    }
    pipe->close();
    pipe->answering = false;
    pipe->answers_ended.cancel();
  }

  net::io_context io_;
  net::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::string expected_auth_;
  std::function<void(const std::string&)> on_authorization_;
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
