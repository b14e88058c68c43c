#include "core/http.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <algorithm>
#include <bit>
#include <mutex>

namespace rookbook {
namespace {

int abort_when_closing(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// A kept connection must not reach a child process the program starts.
int close_on_exec([[maybe_unused]] void* user, [[maybe_unused]] curl_socket_t fd, curlsocktype) {
#ifndef _WIN32
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
#endif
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

void drop_kept_connections() { handle_pool().clear(); }

std::size_t HttpSession::append_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& session = *static_cast<HttpSession*>(self);
  std::string& body = *session.body_;
  const std::size_t n = size * count;
  if (n > session.limits_.max_body - body.size()) {
    session.too_large_ = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  // Capacity in powers of two up to the bound: growing never holds more than
  // twice the body, and never more than the bound.
  if (body.size() + n > body.capacity()) {
    body.reserve(std::min(session.limits_.max_body, std::bit_ceil(body.size() + n)));
  }
  body.append(data, n);
  return n;
}

HttpResponse HttpSession::unusable() {
  HttpResponse r;
  r.failure = HttpFailure{HttpFailure::Kind::kTransport, "the HTTPS client could not be created"};
  return r;
}

HttpSession::HttpSession(std::stop_token stop, HttpLimits limits, std::string_view origin)
    : origin_(origin), stop_(std::move(stop)), limits_(limits) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = handle_pool().take(origin_);
  if (curl_ == nullptr) return;
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.idle.count()));
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, abort_when_closing);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &stop_);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_SOCKOPTFUNCTION, close_on_exec);
  curl_easy_setopt(curl_, CURLOPT_MAXCONNECTS, 2L);
  curl_easy_setopt(curl_, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
}

void HttpSession::accept_compression() {
  if (curl_ != nullptr) curl_easy_setopt(curl_, CURLOPT_ACCEPT_ENCODING, "");
}

HttpSession::~HttpSession() {
  if (curl_ != nullptr) handle_pool().give(curl_, std::move(origin_));
}

HttpResponse HttpSession::get(const std::string& url, const std::vector<std::string>& headers) {
  if (curl_ == nullptr) return unusable();
  curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  return perform(url, headers);
}

HttpResponse HttpSession::post(const std::string& url, const std::vector<std::string>& headers,
                               std::string_view body) {
  if (curl_ == nullptr) return unusable();
  curl_easy_setopt(curl_, CURLOPT_POST, 1L);
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
  HttpResponse r = perform(url, headers);
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, nullptr);
  return r;
}

HttpResponse HttpSession::perform(const std::string& url, const std::vector<std::string>& headers) {
  HttpResponse r;
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  // libcurl's own "Expect: 100-continue" would delay uploads by a round trip.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  body_ = &r.body;
  too_large_ = false;
  error_[0] = '\0';

  const CURLcode code = curl_easy_perform(curl_);
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.status);
  if (code != CURLE_OK) {
    // A failure after the status line arrived is a failure to read the body.
    HttpFailure& f = r.failure.emplace();
    f.kind = r.responded() ? HttpFailure::Kind::kBody : HttpFailure::Kind::kTransport;
    if (code == CURLE_ABORTED_BY_CALLBACK) {
      f.description = "the request was cancelled because the program is closing";
    } else if (too_large_) {
      // Refused whole, like a reply that never came; nothing of it is kept.
      f.kind = HttpFailure::Kind::kTransport;
      f.description = "the response is larger than the limit of " + std::to_string(limits_.max_body >> 20) + " MiB";
      r.body = std::string();
    } else {
      f.description = error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(code));
    }
  }
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  return r;
}

}  // namespace rookbook
