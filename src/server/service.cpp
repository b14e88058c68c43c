#include "server/service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/text.h"
#include "server/upload.h"

namespace rookbook::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// After an answer that ends a connection early (a body too large), what the
// client still sends is read and dropped for a moment, up to a bound, so that
// closing the socket does not reset the connection before the client has
// read the answer.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kMaxLingerBytes = std::size_t{8} << 20;

beast::string_view beast_view(std::string_view s) { return {s.data(), s.size()}; }

// Why a request's header block (its request line, fields and blank line)
// leaves in doubt where its body ends, or nothing. Beast's parser unfolds
// folded lines, takes a repeated Content-Length, and reads a request whose
// Transfer-Encoding does not end in chunked as one without a body; a proxy
// in front may read any of them otherwise, and what one takes for a body the
// other takes for a second request. So the raw lines are read here first.
std::optional<std::string> framing_fault(std::string_view block) {
  int transfer_encodings = 0, content_lengths = 0;
  std::string_view transfer_encoding, content_length;
  // The request line first; the last "\r\n" is the blank line's.
  for (std::size_t at = block.find("\r\n") + 2; at + 2 < block.size();) {
    const std::size_t end = block.find("\r\n", at);
    const std::string_view line = block.substr(at, end - at);
    at = end + 2;
    if (line.front() == ' ' || line.front() == '\t') return "a header line is folded (it starts with a space or a tab)";
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a field: the parser refuses it
    std::string_view value = line.substr(colon + 1);
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    value.remove_suffix(value.size() - (value.find_last_not_of(" \t") + 1));
    const beast::string_view name = beast_view(line.substr(0, colon));
    if (beast::iequals(name, "Transfer-Encoding")) {
      ++transfer_encodings;
      transfer_encoding = value;
    } else if (beast::iequals(name, "Content-Length")) {
      ++content_lengths;
      content_length = value;
    }
  }
  if (transfer_encodings > 1) return "Transfer-Encoding is given more than once";
  if (transfer_encodings == 1 && !beast::iequals(beast_view(transfer_encoding), "chunked")) {
    return "Transfer-Encoding is not chunked alone";
  }
  if (transfer_encodings > 0 && content_lengths > 0) return "the request has both Transfer-Encoding and Content-Length";
  if (content_lengths > 1) return "Content-Length is given more than once";
  if (content_lengths == 1) {
    std::uint64_t length = 0;
    const char* last = content_length.data() + content_length.size();
    const auto [stop, error] = std::from_chars(content_length.data(), last, length);
    if (content_length.empty() || error != std::errc() || stop != last) {
      return "Content-Length is not a plain decimal number";
    }
  }
  return std::nullopt;
}

// One connection, plain (beast::tcp_stream) or over TLS (TlsStream): the
// same reading and answering either way.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  template <class... Context>
  Session(tcp::socket&& socket, Api& api, const ServiceOptions& options, std::atomic<std::size_t>& count,
          Context&... context)
      : stream_(std::move(socket), context...), api_(api), options_(options), open_(count) {}
  ~Session() { open_.fetch_sub(1); }

  void start() {
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (kTls) {
        self->handshake();
      } else {
        self->read();
      }
    });
  }

 private:
  // The TCP stream, under TLS or not: its timer and its socket.
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  // Within the same time as a request: a client that stalls in the handshake
  // holds a connection no longer than one that stalls in its request.
  void handshake() {
    lowest().expires_after(options_.timeout);
    stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
      // Not TLS (plain HTTP, say), a protocol below 1.2, or too slow: closed unanswered.
      if (ec) return self->close();
      self->read();
    });
  }

  // A request: its header block read whole and its framing checked first,
  // within kHeaderTimeout; then its body through the parser, the whole
  // request within the timeout, however slowly its bytes come.
  void read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    parser_->body_limit(kMaxUploadBytes);
    scanned_ = 0;
    started_ = std::chrono::steady_clock::now();
    lowest().expires_at(started_ + std::min<std::chrono::seconds>(kHeaderTimeout, options_.timeout));
    read_header();
  }

  // The bytes already here (the rest of a previous read) are looked at
  // before any more are read; each byte is looked at once, however slowly
  // they come.
  void read_header() {
    const std::string_view seen(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const std::string_view window = seen.substr(0, kMaxHeaderBytes);
    const std::size_t end = window.find("\r\n\r\n", scanned_ < 3 ? 0 : scanned_ - 3);
    if (end != std::string_view::npos) return on_header(end + 4);
    if (window.size() == kMaxHeaderBytes) return on_read(http::error::header_limit, 0);
    scanned_ = window.size();
    stream_.async_read_some(buffer_.prepare(kMaxHeaderBytes - window.size()),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              // Closed, cut short or too slow: nothing to answer.
                              if (ec) return self->close();
                              self->read_header();
                            });
  }

  void on_header(std::size_t size) {
    const std::string_view block(static_cast<const char*>(buffer_.data().data()), size);
    if (auto why = framing_fault(block)) return respond({400, error_body("bad_request", *why)}, 11, false, true);
    beast::error_code ec;
    buffer_.consume(parser_->put(net::buffer(block.data(), block.size()), ec));
    if (ec) return on_read(ec, 0);
    lowest().expires_at(started_ + options_.timeout);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Session::on_read, this->shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted) {
      return close();
    }
    if (ec == http::error::body_limit) {
      return respond({413, error_body("too_large", "the request is larger than " + std::to_string(kMaxUploadBytes) + " bytes")},
                     11, false, true);
    }
    if (ec == http::error::header_limit) {
      return respond({431, error_body("header_too_large", "the request's header is larger than " + std::to_string(kMaxHeaderBytes) +
                                      " bytes")},
                     11, false, true);
    }
    if (ec.category() == http::make_error_code(http::error::bad_target).category()) {  // not HTTP as it should be
      return respond({400, error_body("bad_request", "the request is not HTTP/1.1")}, 11, false, true);
    }
    if (ec) return close();
    const auto& request = parser_->get();
    const auto header = [&](http::field name) {
      const auto it = request.find(name);
      return it == request.end() ? std::string_view() : std::string_view(it->value().data(), it->value().size());
    };
    const Answer answer =
        api_.answer(std::string_view(request.method_string().data(), request.method_string().size()),
                    std::string_view(request.target().data(), request.target().size()),
                    header(http::field::authorization), header(http::field::accept_encoding), request.body(),
                    header(http::field::if_none_match));
    respond(answer, request.version(), request.keep_alive(), false, request.method() == http::verb::head);
  }

  // `unread`: the request was cut short, its rest not read. `head`: the
  // answer's headers alone, its length that of the body left out.
  void respond(const Answer& answer, unsigned version, bool keep_alive, bool unread = false, bool head = false) {
    response_ = http::response<http::string_body>();
    response_.version(version);
    response_.result(answer.status);
    response_.set(http::field::server, "rookbook-server");
    response_.set(http::field::content_type, beast_view(answer.content_type));
    response_.set(http::field::cache_control, beast_view(answer.cache_control));
    if (!answer.etag.empty()) response_.set(http::field::etag, answer.etag);
    response_.set("Content-Security-Policy", beast_view(kContentSecurityPolicy));
    response_.set("X-Content-Type-Options", "nosniff");
    response_.set("Referrer-Policy", "no-referrer");
    if (answer.gzipped) response_.set(http::field::content_encoding, "gzip");
    if (answer.status == 200 || answer.status == 304) response_.set(http::field::vary, "Accept-Encoding");
    for (const auto& [name, value] : answer.headers) response_.set(name, value);
    response_.keep_alive(keep_alive);
    if (answer.status == 304) {
      // No body, nor a length of one.
    } else if (head) {
      response_.content_length(answer.body.size());
    } else {
      response_.body() = answer.body;
      response_.prepare_payload();
    }
    lowest().expires_after(options_.timeout);
    http::async_write(stream_, response_,
                      [self = this->shared_from_this(), keep_alive, unread](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (keep_alive) return self->read();
                        if (unread) return self->linger();
                        self->close();
                      });
  }

  void linger() {
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest().expires_after(kLingerTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(drop_), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      self->dropped_ += n;
      if (ec || self->dropped_ > kMaxLingerBytes) return self->close();
      self->drain();
    });
  }

  void close() {
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().close();
  }

  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t scanned_ = 0;  // bytes of the buffer already searched for the header's end
  // When the wait for this request began: the connection ready, or the previous answer sent.
  std::chrono::steady_clock::time_point started_;
  http::response<http::string_body> response_;
  Api& api_;
  const ServiceOptions& options_;
  std::atomic<std::size_t>& open_;
  std::array<char, 16 * 1024> drop_{};
  std::size_t dropped_ = 0;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // `tls`: the context of every connection, or null for plain HTTP.
  Listener(net::io_context& io, tcp::acceptor& acceptor, Api& api, const ServiceOptions& options,
           std::atomic<std::size_t>& count, ssl::context* tls)
      : io_(io), acceptor_(acceptor), api_(api), options_(options), open_(count), tls_(tls) {}

  void accept() {
    acceptor_.async_accept(net::make_strand(io_), beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
  }

 private:
  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;  // the acceptor closed: the service ends
    if (!ec) {
      if (open_.fetch_add(1) < options_.max_connections) {
        if (tls_ != nullptr) {
          std::make_shared<Session<TlsStream>>(std::move(socket), api_, options_, open_, *tls_)->start();
        } else {
          std::make_shared<Session<beast::tcp_stream>>(std::move(socket), api_, options_, open_)->start();
        }
      } else {
        open_.fetch_sub(1);
        beast::error_code ignored;
        socket.close(ignored);
      }
    }
    accept();
  }

  net::io_context& io_;
  tcp::acceptor& acceptor_;
  Api& api_;
  const ServiceOptions& options_;
  std::atomic<std::size_t>& open_;
  ssl::context* tls_;
};

// OpenSSL's reason for the last failure, for the admin; its queue emptied.
std::string openssl_reason() {
  std::string reason;
  while (const unsigned long code = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    const char* why = ERR_reason_error_string(code);
    reason = why != nullptr ? why : text;  // the last is the nearest to the cause's end
  }
  return reason.empty() ? "not PEM that OpenSSL can read" : reason;
}

// The server's side of TLS 1.2 and later with the certificate and key of
// `options`; the reason when they cannot be read or do not match.
std::optional<std::string> set_up_tls(ssl::context& context, const ServiceOptions& options) {
  SSL_CTX* ctx = context.native_handle();
  ERR_clear_error();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return "TLS 1.2 cannot be required: " + openssl_reason();
  context.set_options(ssl::context::default_workarounds | ssl::context::no_compression | ssl::context::single_dh_use);
  // A key under a passphrase is refused, not asked for on a terminal no one watches.
  context.set_password_callback([](std::size_t, ssl::context::password_purpose) { return std::string(); });
  if (SSL_CTX_use_certificate_chain_file(ctx, options.tls_certificate.c_str()) != 1) {
    return "the TLS certificate " + escape_controls(options.tls_certificate) + " cannot be used: " + openssl_reason();
  }
  // OpenSSL checks the key against the certificate as it takes it.
  const bool taken = SSL_CTX_use_PrivateKey_file(ctx, options.tls_key.c_str(), SSL_FILETYPE_PEM) == 1;
  const bool mismatch = !taken && ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
  if (!taken && !mismatch) {
    return "the TLS key " + escape_controls(options.tls_key) + " cannot be used: " + openssl_reason();
  }
  if (mismatch || SSL_CTX_check_private_key(ctx) != 1) {
    ERR_clear_error();
    return "the TLS key " + escape_controls(options.tls_key) + " does not belong to the certificate " +
           escape_controls(options.tls_certificate);
  }
  return std::nullopt;
}

}  // namespace

int serve(Api& api, const ServiceOptions& options, const std::function<void(unsigned short port)>& ready) {
  const int threads = std::max(1, options.threads);
  if (options.tls_certificate.empty() != options.tls_key.empty()) {
    print_line(stderr, "rookbook-server: TLS takes both a certificate and its key (--tls-certificate and --tls-key)");
    return 1;
  }
  std::optional<ssl::context> tls;
  if (!options.tls_certificate.empty()) {
    tls.emplace(ssl::context::tls_server);
    if (auto why = set_up_tls(*tls, options)) {
      print_line(stderr, "rookbook-server: " + *why);
      return 1;
    }
  }
  // The sessions count themselves out when the io_context drops them, so the count outlives it.
  std::atomic<std::size_t> connections{0};
  net::io_context io(threads);
  beast::error_code ec;
  const auto address = net::ip::make_address(options.address, ec);
  if (ec) {
    print_line(stderr, "rookbook-server: " + options.address + " is not an IP address");
    return 1;
  }
  tcp::acceptor acceptor(io);
  const tcp::endpoint endpoint(address, options.port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    print_line(stderr, "rookbook-server: cannot listen on " + options.address + ":" + std::to_string(options.port) +
                           ": " + ec.message());
    return 1;
  }
  net::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](beast::error_code, int) {
    beast::error_code ignored;
    acceptor.close(ignored);
    io.stop();
  });
  std::make_shared<Listener>(io, acceptor, api, options, connections, tls ? &*tls : nullptr)->accept();
  ready(acceptor.local_endpoint().port());

  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& t : pool) t.join();
  return 0;
}

}  // namespace rookbook::server
