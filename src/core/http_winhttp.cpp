// The HTTP session on WinHTTP, with TLS by the system (Schannel) and gzip by
// zlib. Every request is asynchronous underneath, so that the program's
// closing ends a wait at once; each call still runs one request at a time.
#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/http.h"
#include "core/http_backend.h"
#include "core/text_windows.h"
#include "core/tls_winhttp.h"

namespace rookbook {
namespace {

struct HandleClose {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleClose>;
using SharedHandle = std::shared_ptr<void>;

// One WinHTTP session for the process: its kept connections serve every
// call to the same origin. Replaced whole when the kept connections are
// dropped; a call in flight keeps the one it started on.
class Sessions {
 public:
  SharedHandle current() {
    std::lock_guard lock(mutex_);
    if (!session_) session_ = open();
    return session_;
  }
  void drop() {
    std::lock_guard lock(mutex_);
    session_.reset();
  }

 private:
  static SharedHandle open() {
    // No proxy, whatever the system's settings say, as on every platform.
    // Asynchronous, so that a wait can end when the program closes.
    HINTERNET h = WinHttpOpen(L"rookbook", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (h == nullptr) return nullptr;
    return SharedHandle(h, HandleClose{});
  }
  std::mutex mutex_;
  SharedHandle session_;
};

// Never destroyed: a call may still be ending while the program exits.
Sessions& sessions() {
  static Sessions* s = new Sessions;
  return *s;
}

HttpResponse failed(HttpFailure::Kind kind, std::string description) {
  HttpResponse r;
  r.failure = HttpFailure{kind, std::move(description)};
  return r;
}

// One layer of a body's content encoding (gzip or zlib), decoded as it
// arrives into `sink` a piece at a time: a layer under another never holds
// more than a piece, and only the body's bound counts what comes out.
class Inflater {
 public:
  using Sink = std::function<bool(std::string_view)>;  // false: stop, the body passed its bound
  explicit Inflater(Sink sink) : sink_(std::move(sink)) { ok_ = inflateInit2(&z_, 15 + 32) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  enum class Result { kMore, kTooLarge, kCorrupt };
  Result feed(std::string_view in) {
    if (!ok_) return Result::kCorrupt;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    char out[16384];
    while (z_.avail_in > 0 && !ended_) {
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = sizeof out;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Result::kCorrupt;
      const std::size_t produced = sizeof out - z_.avail_out;
      if (produced > 0 && !sink_(std::string_view(out, produced))) return Result::kTooLarge;
      if (rc == Z_STREAM_END) ended_ = true;
      if (rc == Z_BUF_ERROR && produced == 0) break;
    }
    return Result::kMore;
  }

 private:
  Sink sink_;
  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
};

// Layers of encoding one body may declare; libcurl stops at the same depth.
constexpr std::size_t kMaxEncodings = 5;

// The body's encodings in the order they were applied, from every
// Content-Encoding header; "identity" adds none.
std::optional<std::vector<std::wstring>> encodings_of(HINTERNET request, std::string& unknown) {
  std::vector<std::wstring> out;
  for (DWORD index = 0;;) {
    wchar_t value[256] = {};
    DWORD bytes = sizeof value;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM, L"Content-Encoding", value, &bytes, &index)) break;
    std::wstring_view rest(value);
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(L','), rest.size());
      std::wstring_view token = rest.substr(0, comma);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
      while (!token.empty() && token.front() == L' ') token.remove_prefix(1);
      while (!token.empty() && token.back() == L' ') token.remove_suffix(1);
      if (token.empty() || token == L"identity") continue;
      if (token != L"gzip" && token != L"x-gzip" && token != L"deflate") {
        unknown = narrow(token);
        return std::nullopt;
      }
      out.emplace_back(token);
    }
  }
  if (out.size() > kMaxEncodings) {
    unknown = "more than " + std::to_string(kMaxEncodings) + " layers";
    return std::nullopt;
  }
  return out;
}

// What one request shares with WinHTTP's callback, which may still run
// after the caller stopped waiting (the program closing): it owns the
// buffers WinHTTP reads from and writes into, and is freed when the
// request's handle closes.
struct Exchange {
  Exchange() : done(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Exchange() {
    if (done != nullptr) CloseHandle(done);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  HANDLE done;  // set at each completion
  DWORD error = 0;
  DWORD bytes = 0;
  std::string sent;  // the request's body
  char buffer[65536];
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  auto* x = reinterpret_cast<Exchange*>(context);
  if (x == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      x->error = 0;
      SetEvent(x->done);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      x->error = 0;
      x->bytes = length;
      SetEvent(x->done);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      x->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      SetEvent(x->done);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete x;
      break;
    default:
      break;
  }
}

// A request handle with its exchange; closing the handle frees the exchange.
class Request {
 public:
  Request(HINTERNET connect, const wchar_t* verb, const std::wstring& target, bool secure) {
    handle_ = WinHttpOpenRequest(connect, verb, target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (handle_ == nullptr) return;
    auto owned = std::make_unique<Exchange>();
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(owned.get());
    if (owned->done == nullptr ||
        WinHttpSetStatusCallback(handle_, on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK ||
        !WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      WinHttpCloseHandle(handle_);
      handle_ = nullptr;
      return;
    }
    exchange_ = owned.release();  // the handle's now
  }
  ~Request() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  HINTERNET handle() const { return handle_; }
  Exchange& exchange() const { return *exchange_; }

 private:
  HINTERNET handle_ = nullptr;
  Exchange* exchange_ = nullptr;
};

// The final response's fields, within `limits`; false when they pass them.
bool read_headers(HINTERNET request, std::vector<HttpHeader>& headers, const HttpLimits& limits) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &bytes, WINHTTP_NO_HEADER_INDEX);
  // A response has a status line at least: a block that cannot be read is
  // refused like one too large, never taken as no fields.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  if (bytes / sizeof(wchar_t) > limits.max_header_bytes) return false;  // before holding them
  std::wstring raw(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  raw.resize(bytes / sizeof(wchar_t));
  const std::string text = narrow(raw);
  std::size_t counted = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    if (!http_backend::add_header_line(headers, counted, std::string_view(text).substr(at, end - at), limits)) {
      return false;
    }
    at = end;
  }
  return true;
}

}  // namespace

struct HttpSession::Backend {
  Backend() : cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Backend() {
    on_stop.reset();
    if (cancel != nullptr) CloseHandle(cancel);
  }

  HttpResponse perform(const wchar_t* verb, const std::string& url, const std::vector<std::string>& headers,
                       std::string_view body);
  HttpResponse exchange(HINTERNET connect, const wchar_t* verb, const std::wstring& target,
                        const std::wstring& headers, std::string_view body, bool secure, const std::wstring& host);
  HttpResponse read_body(const Request& request, HttpResponse r);
  // Waits for the request's next completion: false when the program closes
  // or the exchange's time runs out first (interrupted() says which).
  bool wait(const Request& request) const;
  HttpResponse interrupted(HttpFailure::Kind kind) const {
    return failed(kind, stop.stop_requested() ? http_backend::cancelled_text()
                                              : winhttp_error_text(ERROR_WINHTTP_TIMEOUT));
  }
  HttpResponse failure_of(HttpFailure::Kind kind, DWORD error) const {
    HttpResponse r = failed(kind, stop.stop_requested() ? http_backend::cancelled_text() : winhttp_error_text(error));
    r.failure->untrusted_certificate = error == ERROR_WINHTTP_SECURE_FAILURE;
    return r;
  }

  SharedHandle session;
  std::stop_token stop;
  HttpLimits limits;
  // When the request in flight must have ended, if limits.total bounds it.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  TlsTrust trust;
  bool compression = false;
  // Origins whose certificate this session saw on a request without credentials.
  std::vector<std::wstring> shown;
  HANDLE cancel;  // set when the program closes
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
};

void drop_kept_connections() { sessions().drop(); }

HttpSession::HttpSession(std::stop_token stop, HttpLimits limits, std::string_view)
    : backend_(std::make_unique<Backend>()) {
  Backend& b = *backend_;
  b.session = sessions().current();
  b.stop = std::move(stop);
  b.limits = limits;
  if (b.cancel != nullptr) b.on_stop.emplace(b.stop, std::function<void()>([&b] { SetEvent(b.cancel); }));
}

HttpSession::~HttpSession() = default;

void HttpSession::accept_compression() { backend_->compression = true; }

void HttpSession::trust(TlsTrust rules) { backend_->trust = std::move(rules); }

HttpResponse HttpSession::get(const std::string& url, const std::vector<std::string>& headers) {
  return backend_->perform(L"GET", url, headers, {});
}

HttpResponse HttpSession::post(const std::string& url, const std::vector<std::string>& headers,
                               std::string_view body) {
  return backend_->perform(L"POST", url, headers, body);
}

bool HttpSession::Backend::wait(const Request& request) const {
  HANDLE both[2] = {request.exchange().done, cancel};
  DWORD wait_ms = INFINITE;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    wait_ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
  }
  return WaitForMultipleObjects(2, both, FALSE, wait_ms) == WAIT_OBJECT_0;
}

HttpResponse HttpSession::Backend::perform(const wchar_t* verb, const std::string& url,
                                           const std::vector<std::string>& headers, std::string_view body) {
  using Kind = HttpFailure::Kind;
  if (!session || cancel == nullptr) return failed(Kind::kTransport, http_backend::unusable_text());
  if (stop.stop_requested()) return failed(Kind::kTransport, http_backend::cancelled_text());
  deadline.reset();
  if (limits.total.count() > 0) deadline = std::chrono::steady_clock::now() + limits.total;

  const std::wstring wide_url = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = parts.dwSchemeLength = 1;
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return failed(Kind::kTransport, "URL using bad/illegal format");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  const Handle connect(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connect) return failed(Kind::kTransport, winhttp_error_text(GetLastError()));

  // The credentials go out only over a link whose certificate was shown, on a
  // request without them, and accepted.
  const std::wstring origin = host + L":" + std::to_wstring(parts.nPort);
  if (secure && trust.pinned_roots_pem && std::find(shown.begin(), shown.end(), origin) == shown.end()) {
    HttpResponse shown_first = exchange(connect.get(), L"HEAD", L"/", {}, {}, secure, host);
    if (!shown_first.completed()) return shown_first;
    shown.push_back(origin);
  }

  std::string header_text;
  for (const std::string& h : headers) header_text += h + "\r\n";
  if (compression) header_text += "Accept-Encoding: gzip, deflate\r\n";
  return exchange(connect.get(), verb, target, widen(header_text), body, secure, host);
}

HttpResponse HttpSession::Backend::exchange(HINTERNET connect, const wchar_t* verb, const std::wstring& target,
                                            const std::wstring& headers, std::string_view body, bool secure,
                                            const std::wstring& host) {
  using Kind = HttpFailure::Kind;
  const Request request(connect, verb, target, secure);
  if (request.handle() == nullptr) return failed(Kind::kTransport, winhttp_error_text(GetLastError()));
  HINTERNET h = request.handle();
  // A redirect is answered as it is, never followed with the request's credentials; no cookies are kept.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
  // The connection within `connect`; then no wait for a byte longer than `idle`.
  const int connect_ms = static_cast<int>(std::chrono::milliseconds(limits.connect).count());
  const int idle_ms = static_cast<int>(std::chrono::milliseconds(limits.idle).count());
  WinHttpSetTimeouts(h, connect_ms, connect_ms, idle_ms, idle_ms);
  DWORD response_ms = static_cast<DWORD>(idle_ms);  // the wait for the status line and headers
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
  // WinHTTP stops reading a header block at this size itself; the fields are counted below.
  DWORD header_bytes = static_cast<DWORD>(std::min<std::size_t>(limits.max_header_bytes, MAXDWORD));
  WinHttpSetOption(h, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &header_bytes, sizeof header_bytes);
  if (secure && !apply_tls_trust(h, trust)) return failed(Kind::kTransport, winhttp_error_text(GetLastError()));

  Exchange& x = request.exchange();
  x.sent.assign(body);
  const DWORD size = static_cast<DWORD>(x.sent.size());
  if (!WinHttpSendRequest(h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(-1L), x.sent.empty() ? WINHTTP_NO_REQUEST_DATA : x.sent.data(), size,
                          size, reinterpret_cast<DWORD_PTR>(&x))) {
    return failure_of(Kind::kTransport, GetLastError());
  }
  if (!wait(request)) return interrupted(Kind::kTransport);
  if (x.error != 0) return failure_of(Kind::kTransport, x.error);
  if (!WinHttpReceiveResponse(h, nullptr)) return failure_of(Kind::kTransport, GetLastError());
  if (!wait(request)) return interrupted(Kind::kTransport);
  if (x.error == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW) {
    return failed(Kind::kTransport, http_backend::too_many_headers_text(limits));
  }
  if (x.error != 0) return failure_of(Kind::kTransport, x.error);
  // A link WinHTTP opened anew since its certificate was shown: nothing of its answer is used.
  if (secure) {
    if (std::string refused = verify_server_certificate(h, trust, host); !refused.empty()) {
      return failed(Kind::kTransport, refused);
    }
  }

  HttpResponse r;
  DWORD status = 0;
  DWORD status_size = sizeof status;
  WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &status_size, WINHTTP_NO_HEADER_INDEX);
  r.status = static_cast<long>(status);
  if (!read_headers(h, r.headers, limits)) {
    return failed(Kind::kTransport, http_backend::too_many_headers_text(limits));  // refused before its status counted
  }
  return read_body(request, std::move(r));
}

HttpResponse HttpSession::Backend::read_body(const Request& request, HttpResponse r) {
  // Decoders outermost first, each feeding the one below, the last the body.
  std::vector<std::unique_ptr<Inflater>> layers;
  bool corrupt = false;  // a layer below the outermost could not be decoded
  if (compression) {
    std::string unknown;
    const auto encodings = encodings_of(request.handle(), unknown);
    if (!encodings) {
      r.failure = HttpFailure{HttpFailure::Kind::kBody, "Unrecognized content encoding type: " + unknown};
      return r;
    }
    Inflater::Sink sink = [this, &r](std::string_view piece) {
      return http_backend::append_within(r.body, piece, limits.max_body);
    };
    for (std::size_t i = 0; i < encodings->size(); ++i) {
      layers.push_back(std::make_unique<Inflater>(sink));
      sink = [below = layers.back().get(), &corrupt](std::string_view piece) {
        const Inflater::Result result = below->feed(piece);
        corrupt = corrupt || result == Inflater::Result::kCorrupt;
        return result == Inflater::Result::kMore;
      };
    }
    std::reverse(layers.begin(), layers.end());
  }

  Exchange& x = request.exchange();
  for (;;) {
    if (!WinHttpReadData(request.handle(), x.buffer, sizeof x.buffer, nullptr)) {
      return failure_of(HttpFailure::Kind::kBody, GetLastError());
    }
    if (!wait(request)) return interrupted(HttpFailure::Kind::kBody);
    if (x.error != 0) return failure_of(HttpFailure::Kind::kBody, x.error);
    const DWORD got = x.bytes;
    if (got == 0) break;
    const std::string_view data(x.buffer, got);
    bool within = true;
    if (!layers.empty()) {
      const auto result = layers.front()->feed(data);
      if (result == Inflater::Result::kCorrupt || corrupt) {
        r.failure = HttpFailure{HttpFailure::Kind::kBody, "Error while processing content unencoding: invalid data"};
        return r;
      }
      within = result != Inflater::Result::kTooLarge;
    } else {
      within = http_backend::append_within(r.body, data, limits.max_body);
    }
    if (!within) {
      // Refused whole, like a reply that never came; nothing of it is kept.
      r.failure = HttpFailure{HttpFailure::Kind::kTransport, http_backend::too_large_text(limits.max_body)};
      r.body = std::string();
      r.headers.clear();
      return r;
    }
  }
  return r;
}

}  // namespace rookbook
