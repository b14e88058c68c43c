#pragma once
// What the server answers, apart from sockets: GET /api/stats and POST
// /api/sync for members with a valid bearer token, as the app expects them;
// the public page at "/" with its data (GET /api/board), to anyone; and a
// JSON error for anything else.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/rate_limit.h"
#include "server/site.h"
#include "server/statistics.h"
#include "server/store.h"

namespace rookbook::server {

struct Answer {
  Answer(unsigned status_code, std::string json, bool in_gzip = false)
      : status(status_code), body(std::move(json)), gzipped(in_gzip) {}
  unsigned status = 200;
  std::string body;  // JSON, or JSON in gzip when `gzipped`
  bool gzipped = false;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the usual ones, such as Retry-After
  std::string_view content_type = kJsonType;
  std::string_view cache_control = "no-store";
  std::string etag;  // none when empty
};

// The bodies of the errors that every route shares.
inline constexpr std::string_view kUnauthorizedBody =
    R"({"error":"unauthorized","message":"A valid bearer token is required"})";
inline constexpr std::string_view kNotFoundBody = R"({"error":"not found"})";
inline constexpr std::string_view kTooManyRequestsBody =
    R"({"error":"too_many_requests","message":"Too many requests with this token: wait and try again"})";
// The message of a 503 once the database was found damaged, and of one that
// a full disk kept from being stored.
inline constexpr std::string_view kDamagedMessage =
    "The server's database is damaged: it keeps no upload, and answers only what it holds in memory, until its "
    "admin restores it from a backup";
inline constexpr std::string_view kDiskFullMessage =
    "The server's disk is full: nothing of this request was kept; try again later";
// {"error": error, "message": message}: a word for programs ("bad_request"),
// and the reason in words, as the app's stand-in server answers too.
std::string error_body(std::string_view error, std::string_view message);

// Whether an "Accept-Encoding" header takes gzip (and does not refuse it with q=0).
bool accepts_gzip(std::string_view accept_encoding);

class Api {
 public:
  // `rate_per_minute`: the requests one member's token may make in a minute;
  // 0: no limit. `min_games`: the counted games a player needs to be ranked.
  Api(Store& store, CountRule rule, int rate_per_minute = 0, int min_games = kDefaultMinGames);

  // `authorization`: the request's "Authorization" header, empty when
  // absent; `accept_encoding` its "Accept-Encoding" header, `if_none_match`
  // its "If-None-Match". A HEAD request is answered as its GET.
  Answer answer(std::string_view method, std::string_view target, std::string_view authorization,
                std::string_view accept_encoding, std::string_view body, std::string_view if_none_match = {});

  // Called with each game that counts for the first time after an upload,
  // once the upload is on disk (the webhook queues its summary). Set before serving.
  void on_counted_game(std::function<void(const Game&)> hook) { counted_hook_ = std::move(hook); }

 private:
  Answer statistics(bool gzip);
  std::shared_ptr<const Resource> board();
  // Reads the record's games, unless they are held already. Under cache_mutex_.
  void read_games();
  // Whether the database was found damaged: the server is read-only then,
  // which the log says once.
  bool read_only();
  Answer sync(std::string_view body, std::int64_t member);
  // Reads the record again when an admin's verb changed it, and says in the
  // log what the admin did. Under cache_mutex_.
  void follow_admin();
  void apply(const RecordChange& change);
  // Counts a request refused for its token, and logs the last minute's count once it is over.
  void count_refused_token();

  Store& store_;
  const CountRule rule_;
  const int min_games_;
  RateLimit rate_limit_;
  // The record's games, read from the database once and then kept as
  // uploads change them: remaking the statistics from memory takes tens of
  // milliseconds for 20,000 games, reading them all again several times that.
  std::vector<Game> games_;
  std::unordered_map<std::int64_t, std::size_t> game_at_;  // by game id, its place in games_
  bool games_read_ = false;
  std::atomic<bool> damage_said_{false};
  std::int64_t admin_log_seen_ = 0;
  // Requests refused for their token in the minute under way.
  std::mutex refused_mutex_;
  std::chrono::steady_clock::time_point refused_since_;
  std::int64_t refused_tokens_ = 0;
  // The statistics document, remade only after an upload added a game.
  std::mutex cache_mutex_;
  std::string cached_;
  std::string cached_gzip_;
  bool cache_fresh_ = false;
  // The page's files, and its data made as the statistics are.
  const Site site_;
  std::shared_ptr<const Resource> board_;
  std::function<void(const Game&)> counted_hook_;
};

}  // namespace rookbook::server
