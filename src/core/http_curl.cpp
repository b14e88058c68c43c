// The HTTP session on libcurl.
#include <curl/curl.h>
#include <fcntl.h>

#include <algorithm>
#include <mutex>

#include "core/http.h"
#include "core/http_backend.h"
#include "core/http_curl.h"
#include "core/tls_openssl.h"

namespace rookbook {
namespace {

int abort_when_closing(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// A kept connection must not reach a child process the program starts.
int close_on_exec(void*, curl_socket_t fd, curlsocktype) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return CURL_SOCKOPT_OK;
}

// Idle handles with their connections, the most recently returned last.
// Bounded, so that a burst of parallel calls leaves no more than this open.
class HandlePool {
 public:
  static constexpr std::size_t kMaxIdle = 4;

  CURL* take(std::string_view origin) {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto it = std::find_if(idle_.rbegin(), idle_.rend(), [&](const Idle& h) { return h.origin == origin; });
        const auto chosen = it != idle_.rend() ? std::prev(it.base()) : std::prev(idle_.end());
        CURL* curl = chosen->curl;
        idle_.erase(chosen);
        return curl;
      }
    }
    return curl_easy_init();
  }

  void give(CURL* curl, std::string origin) {
    // Options go back to their defaults; connections, TLS sessions and the
    // name cache stay.
    curl_easy_reset(curl);
    CURL* evicted = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() == kMaxIdle) {
        evicted = idle_.front().curl;
        idle_.erase(idle_.begin());
      }
      idle_.push_back({std::move(origin), curl});
    }
    if (evicted != nullptr) curl_easy_cleanup(evicted);
  }

  void clear() {
    std::vector<Idle> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(idle_);
    }
    for (const Idle& h : dropped) curl_easy_cleanup(h.curl);
  }

 private:
  struct Idle {
    std::string origin;
    CURL* curl;
  };
  std::mutex mutex_;
  std::vector<Idle> idle_;
};

// Never destroyed: a session may still be returning its handle while the program exits.
HandlePool& handle_pool() {
  static HandlePool* pool = new HandlePool;
  return *pool;
}

}  // namespace

struct HttpSession::Backend {
  static std::size_t append_body(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t add_header(char* data, std::size_t size, std::size_t count, void* self);
  HttpResponse perform(const std::string& url, const std::vector<std::string>& headers);

  CURL* curl = nullptr;
  std::string origin;
  std::stop_token stop;
  HttpLimits limits;
  // Where the body of the request in flight goes; the write callback's data.
  std::string* body = nullptr;
  bool too_large = false;
  // The header fields of the request in flight, and the bytes of its header blocks so far.
  std::vector<HttpHeader>* fields = nullptr;
  std::size_t header_bytes = 0;
  bool too_many_headers = false;
  bool in_header_block = false;
  char error[CURL_ERROR_SIZE] = {};
  // What trust() set; the pinned text must outlive the handle's use of it.
  TlsTrust trust;
};

namespace {

HttpResponse unusable() {
  HttpResponse r;
  r.failure = HttpFailure{HttpFailure::Kind::kTransport, http_backend::unusable_text()};
  return r;
}

}  // namespace

void drop_kept_connections() { handle_pool().clear(); }

CURL* curl_handle(HttpSession& session) { return session.backend().curl; }

std::size_t HttpSession::Backend::append_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& backend = *static_cast<Backend*>(self);
  const std::size_t n = size * count;
  if (!http_backend::append_within(*backend.body, std::string_view(data, n), backend.limits.max_body)) {
    backend.too_large = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  return n;
}

std::size_t HttpSession::Backend::add_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& backend = *static_cast<Backend*>(self);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") backend.in_header_block = true;
  if (line == "\r\n" || line == "\n") backend.in_header_block = false;
  if (!http_backend::add_header_line(*backend.fields, backend.header_bytes, line, backend.limits)) {
    backend.too_many_headers = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  return n;
}

HttpSession::HttpSession(std::stop_token stop, HttpLimits limits, std::string_view origin)
    : backend_(std::make_unique<Backend>()) {
  Backend& b = *backend_;
  b.origin = origin;
  b.stop = std::move(stop);
  b.limits = limits;
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = b.curl = handle_pool().take(b.origin);
  if (curl == nullptr) return;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, b.error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.idle.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Backend::append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &b);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Backend::add_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &b);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.total.count()));
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_closing);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &b.stop);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, close_on_exec);
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 2L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
}

void HttpSession::accept_compression() {
  if (backend_->curl != nullptr) curl_easy_setopt(backend_->curl, CURLOPT_ACCEPT_ENCODING, "");
}

namespace {

// libcurl loads the authorities and checks the host itself; the chain rules go on each new context.
CURLcode apply_chain_rules_to_context(CURL*, void* ssl_ctx, void* trust) {
  apply_chain_rules(static_cast<SSL_CTX*>(ssl_ctx), *static_cast<const TlsTrust*>(trust));
  return CURLE_OK;
}

}  // namespace

void HttpSession::trust(TlsTrust rules) {
  Backend& b = *backend_;
  b.trust = std::move(rules);
  if (b.curl == nullptr) return;  // every request then reports it
  if (b.trust.pinned_roots_pem) {
    std::string& pem = *b.trust.pinned_roots_pem;
    curl_blob blob{pem.data(), pem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(b.curl, CURLOPT_CAINFO_BLOB, &blob);  // only these roots: no system bundle, no folder
    curl_easy_setopt(b.curl, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(b.curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(b.curl, CURLOPT_SSL_VERIFYHOST, b.trust.check_host ? 2L : 0L);
  curl_easy_setopt(b.curl, CURLOPT_SSL_CTX_FUNCTION, apply_chain_rules_to_context);
  curl_easy_setopt(b.curl, CURLOPT_SSL_CTX_DATA, &b.trust);
}

HttpSession::~HttpSession() {
  if (backend_->curl != nullptr) handle_pool().give(backend_->curl, std::move(backend_->origin));
}

HttpResponse HttpSession::get(const std::string& url, const std::vector<std::string>& headers) {
  CURL* curl = backend_->curl;
  if (curl == nullptr) return unusable();
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  return backend_->perform(url, headers);
}

HttpResponse HttpSession::post(const std::string& url, const std::vector<std::string>& headers,
                               std::string_view body) {
  CURL* curl = backend_->curl;
  if (curl == nullptr) return unusable();
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  HttpResponse r = backend_->perform(url, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  return r;
}

HttpResponse HttpSession::Backend::perform(const std::string& url, const std::vector<std::string>& headers) {
  HttpResponse r;
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  // libcurl's own "Expect: 100-continue" would delay uploads by a round trip.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  body = &r.body;
  too_large = false;
  fields = &r.headers;
  header_bytes = 0;
  too_many_headers = false;
  in_header_block = false;
  error[0] = '\0';

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  if (code != CURLE_OK) {
    // A failure after the status line arrived is a failure to read the body.
    HttpFailure& f = r.failure.emplace();
    f.kind = r.responded() ? HttpFailure::Kind::kBody : HttpFailure::Kind::kTransport;
    if (code == CURLE_ABORTED_BY_CALLBACK) {
      f.description = http_backend::cancelled_text();
    } else if (too_large) {
      // Refused whole, like a reply that never came; nothing of it is kept.
      f.kind = HttpFailure::Kind::kTransport;
      f.description = http_backend::too_large_text(limits.max_body);
      r.body = std::string();
      r.headers.clear();
    } else if (too_many_headers || (in_header_block && code == CURLE_OUT_OF_MEMORY)) {
      // (libcurl refuses a single line past 100 KiB itself, before it reaches the bound above.)
      // Refused before its status counted for anything.
      f.kind = HttpFailure::Kind::kTransport;
      f.description = http_backend::too_many_headers_text(limits);
      r.status = 0;
      r.headers.clear();
      r.body = std::string();
    } else {
      f.description = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
      f.untrusted_certificate = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
                                code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
    }
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  return r;
}

}  // namespace rookbook
