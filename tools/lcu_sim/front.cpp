#include "lcu_sim/front.h"

#include <chrono>
#include <utility>

namespace standin {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// Bounds on what one request may hold: its head, and its body (an event a
// test publishes can be a megabyte and more).
constexpr std::uint32_t kHeadLimit = 1 << 16;
constexpr std::uint64_t kBodyLimit = 1 << 26;

auto on_error(beast::error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

}  // namespace

Front::Front(const std::function<bool(SSL_CTX*)>& configure, std::function<bool(const std::string&)> authorize)
    : tls_(net::ssl::context::tls_server), acceptor_(io_), authorize_(std::move(authorize)) {
  valid_ = configure(tls_.native_handle());
}

int Front::start(int inner_port) {
  inner_port_ = inner_port;
  acceptor_.open(tcp::v4());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
  acceptor_.listen();
  net::co_spawn(io_, accept_loop(), net::detached);
  thread_ = std::thread([this] { io_.run(); });
  return acceptor_.local_endpoint().port();
}

void Front::stop() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void Front::publish(const std::string& name, const std::string& message) {
  each_stream([this, name, message](const std::shared_ptr<Stream>& s) {
    if (s->topics.count(name) != 0 || s->topics.count("OnJsonApiEvent") != 0) send(s, message);
  });
}

void Front::publish_raw(const std::string& message) {
  each_stream([this, message](const std::shared_ptr<Stream>& s) { send(s, message); });
}

void Front::drop_streams() {
  each_stream([](const std::shared_ptr<Stream>& s) {
    beast::error_code ec;
    beast::get_lowest_layer(s->ws).close(ec);
  });
}

void Front::go_silent(bool silent) {
  silent_ = silent;
  if (!silent) return;
  // A read already waiting would answer the next ping: it is called off.
  each_stream([](const std::shared_ptr<Stream>& s) {
    beast::error_code ec;
    beast::get_lowest_layer(s->ws).cancel(ec);
  });
}

void Front::set_mode(StreamMode mode) {
  mode_ = mode;
  each_stream([this](const std::shared_ptr<Stream>& s) { start_mode(s); });
}

void Front::each_stream(std::function<void(const std::shared_ptr<Stream>&)> act) {
  net::post(io_, [this, act = std::move(act)] {
    for (const auto& s : streams_) act(s);
  });
}

Front::Task<void> Front::accept_loop() {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(on_error(ec));
    if (ec) co_return;
    socket.set_option(tcp::no_delay(true), ec);
    net::co_spawn(io_, serve(TlsStream(std::move(socket), tls_)), net::detached);
  }
}

Front::Task<void> Front::serve(TlsStream tls) {
  beast::error_code ec;
  co_await tls.async_handshake(net::ssl::stream_base::server, on_error(ec));
  if (ec) co_return;
  // The first request decides: an upgrade stays here, anything else goes on.
  beast::flat_buffer buffer;
  std::optional<Request> first = co_await read_request(tls, buffer);
  if (!first) co_return;
  if (websocket::is_upgrade(*first)) {
    co_await stream(std::move(tls), std::move(*first));
  } else {
    co_await pass_through(std::move(tls), std::move(buffer), std::move(*first));
  }
}

// One whole request, or nothing when the connection ends or sends no request
// within the bounds.
Front::Task<std::optional<Front::Request>> Front::read_request(TlsStream& tls, beast::flat_buffer& buffer) {
  beast::error_code ec;
  http::request_parser<http::string_body> parser;
  parser.header_limit(kHeadLimit);
  parser.body_limit(kBodyLimit);
  co_await http::async_read_header(tls, buffer, parser, on_error(ec));
  if (ec) co_return std::nullopt;
  // A client that waits to be told to send its body (curl does for a large
  // one) is told here, where the body is read; the header goes no further,
  // so that the inner server does not tell it again.
  if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
    http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
    co_await http::async_write(tls, go_on, on_error(ec));
    if (ec) co_return std::nullopt;
    parser.get().erase(http::field::expect);
  }
  if (!parser.is_done()) co_await http::async_read(tls, buffer, parser, on_error(ec));
  if (ec) co_return std::nullopt;
  co_return parser.release();
}

Front::Task<void> Front::stream(TlsStream tls, Request upgrade) {
  beast::error_code ec;
  auto reply = [&](http::status status) -> Task<void> {
    http::response<http::empty_body> refusal{status, 11};
    refusal.content_length(0);
    refusal.set(http::field::connection, "close");
    co_await http::async_write(tls, refusal, on_error(ec));
  };
  if (!authorize_(std::string(upgrade[http::field::authorization]))) {
    co_await reply(http::status::unauthorized);
    co_return;
  }
  if (refuse_) {
    co_await reply(http::status::forbidden);
    co_return;
  }
  auto s = std::make_shared<Stream>(std::move(tls));
  co_await s->ws.async_accept(upgrade, on_error(ec));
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
      co_await wait.async_wait(on_error(ec));
      if (!beast::get_lowest_layer(s->ws).is_open()) break;
      continue;
    }
    co_await s->ws.async_read(buffer, on_error(ec));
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

void Front::start_mode(const std::shared_ptr<Stream>& s) {
  const StreamMode mode = mode_;
  if (s->misbehaving || s->writing || mode == StreamMode::kNormal || mode == StreamMode::kDropAfterUpgrade) return;
  s->misbehaving = true;
  net::co_spawn(io_, misbehave(s, mode), net::detached);
}

// The stream's only writer while the mode lasts; the mode's end ends it.
Front::Task<void> Front::misbehave(std::shared_ptr<Stream> s, StreamMode mode) {
  beast::error_code ec;
  const std::string end_of_game = phase_event("EndOfGame");
  const std::string waiting = phase_event("WaitingForStats");
  bool turn = false;
  if (mode == StreamMode::kBinary) {
    s->ws.binary(true);
    co_await s->ws.async_write(net::buffer(end_of_game), on_error(ec));
    s->ws.text(true);
  }
  while (!ec && mode != StreamMode::kBinary && mode_ == mode) {
    switch (mode) {
      case StreamMode::kFlood:
      case StreamMode::kFloodChanging:
        s->ws.text(true);
        co_await s->ws.async_write(net::buffer(turn && mode == StreamMode::kFloodChanging ? waiting : end_of_game),
                                   on_error(ec));
        turn = !turn;
        break;
      case StreamMode::kPingFlood:
        co_await s->ws.async_ping({}, on_error(ec));
        break;
      case StreamMode::kEmptyFragments:
        s->ws.text(true);
        co_await s->ws.async_write_some(false, net::const_buffer(), on_error(ec));
        break;
      default:
        break;
    }
  }
  s->misbehaving = false;
  if (!s->writing) write_next(s);  // what was published meanwhile
}

void Front::send(const std::shared_ptr<Stream>& s, const std::string& message) {
  s->outbox.push_back(message);
  if (s->misbehaving) return;  // the mode's writer has the stream; this waits for it
  if (!s->writing) write_next(s);
}

void Front::write_next(const std::shared_ptr<Stream>& s) {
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
struct Front::Pipe {
  Pipe(TlsStream&& t, net::io_context& io) : tls(std::move(t)), inner(io), answers_ended(io) {}
  TlsStream tls;
  tcp::socket inner;
  bool upgrading = false;
  bool answering = true;            // the inner server's answers are still copied back
  net::steady_timer answers_ended;  // cancelled once they are not
  void close() {
    beast::error_code ec;
    inner.close(ec);
    if (!upgrading) tls.lowest_layer().close(ec);
  }
};

Front::Task<void> Front::pass_through(TlsStream tls, beast::flat_buffer buffer, Request first) {
  beast::error_code ec;
  auto pipe = std::make_shared<Pipe>(std::move(tls), io_);
  co_await pipe->inner.async_connect(
      tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(inner_port_)), on_error(ec));
  if (ec) co_return;
  pipe->inner.set_option(tcp::no_delay(true), ec);
  co_await http::async_write(pipe->inner, first, on_error(ec));
  if (ec) co_return;
  // The answers go back while later requests of a kept connection go on.
  net::co_spawn(io_, answers(pipe), net::detached);
  std::optional<Request> upgrade = co_await requests(pipe, std::move(buffer));
  if (!upgrade) co_return;
  // A client may ask for the stream on the connection it was shown the
  // certificate on (WinHTTP keeps one per host for the whole process).
  while (pipe->answering) {
    pipe->answers_ended.expires_at(net::steady_timer::time_point::max());
    co_await pipe->answers_ended.async_wait(on_error(ec));
  }
  co_await stream(std::move(pipe->tls), std::move(*upgrade));
}

// Passes the client's requests on to the inner server until either side
// ends, or until a request asks for the event stream: that request then.
Front::Task<std::optional<Front::Request>> Front::requests(std::shared_ptr<Pipe> pipe, beast::flat_buffer buffer) {
  beast::error_code ec;
  for (;;) {
    std::optional<Request> request = co_await read_request(pipe->tls, buffer);
    if (!request) break;
    if (websocket::is_upgrade(*request)) {
      pipe->upgrading = true;
      pipe->close();
      co_return request;
    }
    co_await http::async_write(pipe->inner, *request, on_error(ec));
    if (ec) break;
  }
  pipe->close();
  co_return std::nullopt;
}

// Copies the inner server's answers back until either side ends.
Front::Task<void> Front::answers(std::shared_ptr<Pipe> pipe) {
  beast::error_code ec;
  char chunk[16384];
  for (;;) {
    const std::size_t n = co_await pipe->inner.async_read_some(net::buffer(chunk), on_error(ec));
    if (ec) break;
    co_await net::async_write(pipe->tls, net::buffer(chunk, n), on_error(ec));
    if (ec) break;
  }
  pipe->close();
  pipe->answering = false;
  pipe->answers_ended.cancel();
}

}  // namespace standin
