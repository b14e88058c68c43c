// The event stream on WinHTTP's WebSocket API.
//
// Every call is asynchronous: closing a handle ends an asynchronous call at
// once, while a synchronous receive only ends when bytes come (on its timeout
// WinHTTP sends a keep-alive and waits on), so `stop` and the bounds could
// not end it.
//
// Where WinHTTP differs from the Beast backend:
// - It answers pings and drains pongs itself, and cannot send a ping: the
//   control-frame rate is not bounded here, and a quiet peer cannot be told
//   from a hung one. The League Client is quiet for the length of a game, so
//   silence alone does not end the stream (ending it would drop and
//   reconnect it every `idle` all game long); a peer that is gone is found
//   by its socket closing, or by WinHTTP's own keep-alive (an unsolicited
//   pong at WINHTTP_OPTION_WEB_SOCKET_KEEPALIVE_INTERVAL, 15 s at the least;
//   asked for at idle/2, as Beast pings, raised to 15 s) failing to go out.
// - Under pinned roots the certificate is shown first on a request without
//   credentials, as the HTTP backend does; the upgrade then goes on the kept
//   connection, and is checked again after it was sent.
#include "core/websocket.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/text.h"
#include "core/text_windows.h"
#include "core/tls_winhttp.h"

namespace rookbook {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kChunk = 64 * 1024;
constexpr DWORD kShortestKeepAlive = 15000;  // WinHTTP refuses less
// How long a closed handle may take to call back for the last time.
constexpr auto kClosingBound = std::chrono::seconds(5);

// The words Beast uses for the same faults, so both platforms say the same.
constexpr const char* kTooBig = "The WebSocket message exceeded the locally configured limit";
constexpr const char* kDeclined = "The WebSocket handshake was declined by the remote peer";
constexpr const char* kNotUtf8 = "The WebSocket frame payload was not valid utf8";

// What WinHTTP's callbacks told about the call under way, shared with the
// thread they come on. It lives until every handle it is the context of has
// said it is closing.
struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;      // the call under way completed
  bool stopped = false;   // `stop` was asked: every wait ends
  DWORD error = 0;        // the call's error, 0 when it succeeded
  DWORD bytes = 0;        // a receive's bytes and kind
  WINHTTP_WEB_SOCKET_BUFFER_TYPE type = WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE;
  int open_handles = 0;   // handles with this context, not yet closing
  char chunk[kChunk];     // a receive's buffer, WinHTTP's until the receive ends
  DWORD ignored_bytes = 0;  // a receive's results as it returns, told by the callback instead
  WINHTTP_WEB_SOCKET_BUFFER_TYPE ignored_type{};
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  if (context == 0) return;  // the session and connection handles
  Calls& calls = *reinterpret_cast<Calls*>(context);
  std::lock_guard lock(calls.mutex);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      calls.error = 0;
      calls.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
      const auto* s = static_cast<const WINHTTP_WEB_SOCKET_STATUS*>(info);
      calls.bytes = s->dwBytesTransferred;
      calls.type = s->eBufferType;
      calls.error = 0;
      calls.done = true;
      break;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      calls.error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      calls.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      --calls.open_handles;
      break;
    default:
      return;
  }
  // Told under the lock: once it is released the waiter may free `calls`.
  calls.changed.notify_all();
}

std::string seconds_text(std::chrono::milliseconds d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
}

bool is_tls_error(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return true;
    default:
      return false;
  }
}

// One connection, from the session to the stream's end, on the calling
// thread. Only that thread touches the handles; `stop` ends its waits.
class Connection {
 public:
  Connection(const WebSocketConfig& config, const WebSocketHandlers& handlers)
      : config_(config), handlers_(handlers), calls_(new Calls) {}

  ~Connection() {
    // Closing a handle ends the asynchronous call under way on it.
    for (HINTERNET h : {socket_, request_, connect_, session_}) {
      if (h != nullptr) WinHttpCloseHandle(h);
    }
    // WinHTTP calls back until each handle said it is closing; `calls_` is
    // left to it past the bound rather than freed under it.
    std::unique_lock lock(calls_->mutex);
    if (calls_->changed.wait_for(lock, kClosingBound, [&] { return calls_->open_handles == 0; })) {
      lock.unlock();
      delete calls_;
    }
  }

  // Ends every wait at once, from any thread.
  void stop() {
    std::lock_guard lock(calls_->mutex);
    calls_->stopped = true;
    calls_->changed.notify_all();
  }

  WebSocketEnd run(const std::vector<std::string>& greeting) {
    if (!open()) return std::move(end_);
    end_.opened = true;
    if (handlers_.on_open) handlers_.on_open();
    for (const std::string& message : greeting) {
      if (!send(message)) return std::move(end_);
    }
    read();
    return std::move(end_);
  }

 private:
  // The session, the connection and the upgrade, each step bounded by `connect`.
  bool open() {
    const int connect_ms = static_cast<int>(config_.connect.count());
    const std::wstring host = L"127.0.0.1";
    session_ = WinHttpOpen(L"rookbook", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session_ == nullptr) return fail("the connection failed", GetLastError());
    WinHttpSetTimeouts(session_, connect_ms, connect_ms, connect_ms, connect_ms);
    WinHttpSetStatusCallback(session_, on_status, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                             0);
    connect_ = WinHttpConnect(session_, host.c_str(), static_cast<INTERNET_PORT>(config_.port), 0);
    if (connect_ == nullptr) return fail("the connection failed", GetLastError());
    request_ = WinHttpOpenRequest(connect_, L"GET", widen(config_.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (request_ == nullptr) return fail("the connection failed", GetLastError());
    auto context = reinterpret_cast<DWORD_PTR>(calls_);
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
      return fail("the connection failed", GetLastError());
    }
    count_handle(+1);
    if (!apply_tls_trust(request_, config_.trust)) {
      end_.reason = "the certificate settings could not be applied";
      return false;
    }
    // The password goes out only to a server that showed the pinned root's certificate.
    if (config_.trust.pinned_roots_pem) {
      const std::string refused = show_certificate(host);
      if (stopped()) return false;
      if (!refused.empty()) {
        // A certificate fault is told in libcurl's words ("SSL certificate problem: ...").
        const bool tls = refused.rfind("SSL", 0) == 0;
        end_.reason = (tls ? "the TLS handshake failed: " : "the connection failed: ") + refused;
        return false;
      }
    }
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0)) {
      return fail("the upgrade failed", GetLastError());
    }
    if (!config_.authorization.empty()) {
      const std::wstring header = L"Authorization: " + widen(config_.authorization);
      if (!WinHttpAddRequestHeaders(request_, header.c_str(), static_cast<DWORD>(header.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return fail("the upgrade failed", GetLastError());
      }
    }

    begin();
    if (!WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context)) {
      return fail("the connection failed", GetLastError());
    }
    if (const DWORD error = finish(Clock::now() + config_.connect)) {
      return fail(is_tls_error(error) ? "the TLS handshake failed" : "the connection failed", error);
    }
    if (stopped()) return false;
    if (const std::string refused = verify_server_certificate(request_, config_.trust, host); !refused.empty()) {
      end_.reason = "the TLS handshake failed: " + refused;
      return false;
    }

    begin();
    if (!WinHttpReceiveResponse(request_, nullptr)) return fail("the upgrade failed", GetLastError());
    if (const DWORD error = finish(Clock::now() + config_.connect)) return fail("the upgrade failed", error);
    if (stopped()) return false;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status != HTTP_STATUS_SWITCH_PROTOCOLS) {
      end_.reason = std::string("the upgrade failed: ") + kDeclined;
      return false;
    }

    count_handle(+1);
    socket_ = WinHttpWebSocketCompleteUpgrade(request_, context);
    if (socket_ == nullptr) {
      count_handle(-1);
      return fail("the upgrade failed", GetLastError());
    }
    WinHttpCloseHandle(request_);
    request_ = nullptr;
    DWORD keep_alive = std::max(kShortestKeepAlive, static_cast<DWORD>(config_.idle.count() / 2));
    // Older WinHTTP (and Wine) may refuse it; its default of 30 s then holds.
    WinHttpSetOption(socket_, WINHTTP_OPTION_WEB_SOCKET_KEEPALIVE_INTERVAL, &keep_alive, sizeof(keep_alive));
    return true;
  }

  // The request without credentials ("HEAD /") on this stream's own session:
  // its connection, once checked, is the one WinHTTP then carries the
  // upgrade on. Empty when accepted.
  std::string show_certificate(const std::wstring& host) {
    HINTERNET head = WinHttpOpenRequest(connect_, L"HEAD", L"/", nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (head == nullptr) return winhttp_error_text(GetLastError());
    auto context = reinterpret_cast<DWORD_PTR>(calls_);
    if (!WinHttpSetOption(head, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
      const DWORD error = GetLastError();
      WinHttpCloseHandle(head);
      return winhttp_error_text(error);
    }
    count_handle(+1);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(head, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
    std::string refused;
    begin();
    DWORD error = apply_tls_trust(head, config_.trust) &&
                          WinHttpSendRequest(head, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                             context)
                      ? finish(Clock::now() + config_.connect)
                      : GetLastError();
    if (error == ERROR_SUCCESS && !stopped()) {
      begin();
      error = WinHttpReceiveResponse(head, nullptr) ? finish(Clock::now() + config_.connect) : GetLastError();
    }
    if (error != ERROR_SUCCESS) {
      refused = winhttp_error_text(error);
    } else if (!stopped()) {
      refused = verify_server_certificate(head, config_.trust, host);
    }
    WinHttpCloseHandle(head);
    return refused;
  }

  bool send(const std::string& message) {
    begin();
    DWORD error = WinHttpWebSocketSend(socket_, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                       const_cast<char*>(message.data()), static_cast<DWORD>(message.size()));
    if (error == ERROR_SUCCESS) error = finish(Clock::now() + config_.idle);
    if (error != ERROR_SUCCESS) return fail("a message could not be sent", error);
    return !stopped();
  }

  // Every message to its handler until the stream ends.
  void read() {
    std::string message;
    bool in_message = false;  // a fragment came, and not yet the message's end
    Clock::time_point message_started;
    auto heard = Clock::now();
    for (;;) {
      begin();
      DWORD error = WinHttpWebSocketReceive(socket_, calls_->chunk, kChunk, &calls_->ignored_bytes,
                                            &calls_->ignored_type);
      if (error != ERROR_SUCCESS) return void(fail("the stream ended", error));
      // Only a message under way has a deadline (see the top of this file).
      const auto deadline = in_message ? message_started + config_.message_time : Clock::time_point::max();
      std::unique_lock lock(calls_->mutex);
      if (!calls_->changed.wait_until(lock, deadline, [&] { return calls_->done || calls_->stopped; })) {
        lock.unlock();
        return misbehave("a message did not complete within " + seconds_text(config_.message_time));
      }
      if (calls_->stopped) return;
      const DWORD bytes = calls_->bytes;
      const auto type = calls_->type;
      error = calls_->error;
      lock.unlock();
      if (error != ERROR_SUCCESS) return void(fail("the stream ended", error));

      heard = Clock::now();
      switch (type) {
        case WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE:
          end_.reason = "the stream was closed by the other side";
          return;
        case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE:
        case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE:
          return misbehave("the other side sent a binary message where text was expected");
        default:
          break;
      }
      if (message.size() + bytes > config_.max_message) {
        end_.reason = std::string("the stream ended: ") + kTooBig;
        return;
      }
      message.append(calls_->chunk, bytes);
      if (type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE) {
        // Empty fragments without end are as unfinished as any other.
        if (!in_message) message_started = heard;
        in_message = true;
        if (heard >= message_started + config_.message_time) {
          return misbehave("a message did not complete within " + seconds_text(config_.message_time));
        }
        continue;
      }
      in_message = false;
      // WinHTTP leaves text's UTF-8 unchecked; WebSocket ends a stream that breaks it.
      if (!is_valid_utf8(message)) {
        end_.reason = std::string("the stream ended: ") + kNotUtf8;
        return;
      }
      if (handlers_.on_message) handlers_.on_message(message);
      message.clear();
    }
  }

  // Before a call: its completion is still to come.
  void begin() {
    std::lock_guard lock(calls_->mutex);
    calls_->done = false;
    calls_->error = 0;
  }

  // The error of the call under way once it completed, ERROR_WINHTTP_TIMEOUT
  // when `deadline` passed first; 0 on success or when `stop` was asked.
  DWORD finish(Clock::time_point deadline) {
    std::unique_lock lock(calls_->mutex);
    if (!calls_->changed.wait_until(lock, deadline, [&] { return calls_->done || calls_->stopped; })) {
      return ERROR_WINHTTP_TIMEOUT;
    }
    return calls_->stopped ? 0 : calls_->error;
  }

  bool stopped() {
    std::lock_guard lock(calls_->mutex);
    return calls_->stopped;
  }

  void count_handle(int change) {
    std::lock_guard lock(calls_->mutex);
    calls_->open_handles += change;
  }

  bool fail(const char* what, DWORD error) {
    if (!stopped()) end_.reason = std::string(what) + ": " + winhttp_error_text(error);
    return false;
  }

  void misbehave(std::string why) {
    end_.misbehaved = true;
    end_.reason = "closed as misbehaving: " + why;
  }

  const WebSocketConfig& config_;
  const WebSocketHandlers& handlers_;
  Calls* calls_;
  HINTERNET session_ = nullptr;
  HINTERNET connect_ = nullptr;
  HINTERNET request_ = nullptr;
  HINTERNET socket_ = nullptr;
  WebSocketEnd end_;
};

}  // namespace

WebSocketEnd run_websocket(const WebSocketConfig& config, const std::vector<std::string>& greeting,
                           const WebSocketHandlers& handlers, std::stop_token stop) {
  if (stop.stop_requested()) return {};
  Connection connection(config, handlers);
  // Closing the program ends the stream at once, wherever it waits.
  std::stop_callback on_stop(stop, [&connection] { connection.stop(); });
  WebSocketEnd end = connection.run(greeting);
  if (stop.stop_requested()) end.reason.clear();
  return end;
}

}  // namespace rookbook
