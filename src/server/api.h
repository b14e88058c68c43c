#pragma once
// What the server answers, apart from sockets: GET /api/stats and POST
// /api/sync for members with a valid bearer token, as the app expects them,
// and a JSON error for anything else.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "server/statistics.h"
#include "server/store.h"

namespace rookbook::server {

struct Answer {
  Answer(unsigned status_code, std::string json, bool in_gzip = false)
      : status(status_code), body(std::move(json)), gzipped(in_gzip) {}
  unsigned status = 200;
  std::string body;  // JSON, or JSON in gzip when `gzipped`
  bool gzipped = false;
};

// The bodies of the errors that every route shares.
inline constexpr std::string_view kUnauthorizedBody =
    R"({"error":"unauthorized","message":"A valid bearer token is required"})";
inline constexpr std::string_view kNotFoundBody = R"({"error":"not found"})";
// {"error": reason}
std::string error_body(std::string_view reason);

// Whether an "Accept-Encoding" header takes gzip (and does not refuse it with q=0).
bool accepts_gzip(std::string_view accept_encoding);

// `text` in gzip, at zlib's default level.
std::string gzip(std::string_view text);

class Api {
 public:
  Api(Store& store, CountRule rule) : store_(store), rule_(rule) {}

  // `authorization`: the request's "Authorization" header, empty when
  // absent; `accept_encoding` its "Accept-Encoding" header.
  Answer answer(std::string_view method, std::string_view target, std::string_view authorization,
                std::string_view accept_encoding, std::string_view body);

  // Called with each game that an upload newly stored and that counts, once
  // the upload is on disk (the webhook queues its summary). Set before serving.
  void on_counted_game(std::function<void(const Game&)> hook) { counted_hook_ = std::move(hook); }

 private:
  Answer statistics(bool gzip);
  Answer sync(std::string_view body, std::int64_t member);

  Store& store_;
  const CountRule rule_;
  // The statistics document, remade only after an upload added a game.
  std::mutex cache_mutex_;
  std::string cached_;
  std::string cached_gzip_;
  bool cache_fresh_ = false;
  std::function<void(const Game&)> counted_hook_;
};

}  // namespace rookbook::server
