#include "server/api.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "server/board.h"
#include "server/gzip.h"
#include "server/tokens.h"
#include "server/upload.h"

namespace rookbook::server {
namespace {

// The longest header value taken as a token: far above the app's 64 digits.
constexpr std::size_t kMaxTokenBytes = 512;

std::optional<std::int64_t> member_of(Store& store, std::string_view authorization) {
  const auto token = bearer_token(authorization);
  if (!token || token->size() > kMaxTokenBytes) return std::nullopt;
  const TokenHash hash = hash_token(*token);
  // A token not among the hashes read a moment ago may be a member's added
  // since by the admin: asked of the file at once.
  if (auto member = find_member(store.member_hashes(), hash)) return member;
  return find_member(store.member_hashes(true), hash);
}

// A public resource: revalidated on each use, so that a browser keeps it and
// fetches it again only once it changed.
Answer served(const Resource& r, bool gzipped, std::string_view if_none_match) {
  const std::string& etag = gzipped ? r.gzip_etag : r.etag;
  Answer a = etag_matches(if_none_match, etag) ? Answer{304, std::string()}
                                               : Answer{200, gzipped ? r.gzipped : r.body, gzipped};
  a.content_type = r.content_type;
  a.cache_control = "no-cache";
  a.etag = etag;
  return a;
}

}  // namespace

std::string error_body(std::string_view error, std::string_view message) {
  return nlohmann::json{{"error", error}, {"message", utf8_lossy(message)}}.dump();
}

bool accepts_gzip(std::string_view header) {
  // Each comma-separated coding, with its parameters after ";".
  for (std::size_t start = 0; start <= header.size();) {
    const std::size_t end = std::min(header.find(',', start), header.size());
    std::string coding = ascii_lower(header.substr(start, end - start));
    coding.erase(std::remove(coding.begin(), coding.end(), ' '), coding.end());
    coding.erase(std::remove(coding.begin(), coding.end(), '\t'), coding.end());
    const std::size_t semicolon = coding.find(';');
    const std::string name = coding.substr(0, semicolon);
    const std::string params = semicolon == std::string::npos ? std::string() : coding.substr(semicolon + 1);
    // "q=0", "q=0.0" and the like: not this one.
    const bool refused = params.starts_with("q=") && params.size() > 2 && params.find_first_not_of("0.", 2) == std::string::npos;
    if ((name == "gzip" || name == "*") && !refused) return true;
    start = end + 1;
  }
  return false;
}

Api::Api(Store& store, CountRule rule, int rate_per_minute, int min_games)
    : store_(store), rule_(rule), min_games_(min_games), rate_limit_(rate_per_minute) {
  // What the admin did before the server started is not news.
  const auto log = store_.admin_log(0);
  if (!log.empty()) admin_log_seen_ = log.back().id;
  store_.changed_elsewhere();
  refused_since_ = std::chrono::steady_clock::now();
}

void Api::count_refused_token() {
  std::lock_guard lock(refused_mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (now - refused_since_ >= std::chrono::minutes(1)) {
    if (refused_tokens_ > 0) {
      print_line(stderr, "rookbook-server: " + std::to_string(refused_tokens_) +
                             " requests refused for a missing or wrong token in the last minute");
    }
    refused_tokens_ = 0;
    refused_since_ = now;
  }
  ++refused_tokens_;
}

Answer Api::answer(std::string_view method, std::string_view target, std::string_view authorization,
                   std::string_view accept_encoding, std::string_view body, std::string_view if_none_match) {
  const std::string_view path = target.substr(0, target.find('?'));
  const bool read = method == "GET" || method == "HEAD";
  if (read) {
    if (const Resource* file = site_.find(path)) return served(*file, accepts_gzip(accept_encoding), if_none_match);
  }
  const bool public_board = path == "/api/board" && read;
  const bool stats = path == "/api/stats" && method == "GET";
  const bool upload = path == "/api/sync" && method == "POST";
  if (!public_board && !stats && !upload) return {404, std::string(kNotFoundBody)};
  try {
    if (public_board) return served(*board(), accepts_gzip(accept_encoding), if_none_match);
    const auto member = member_of(store_, authorization);
    if (!member) {
      count_refused_token();
      return {401, std::string(kUnauthorizedBody)};
    }
    if (const std::int64_t wait = rate_limit_.take(*member); wait > 0) {
      Answer over{429, std::string(kTooManyRequestsBody)};
      over.headers.emplace_back("Retry-After", std::to_string(wait));
      return over;
    }
    // Reading the members may have met the damage: the statistics go on from memory.
    const bool damaged = read_only();
    if (stats) return statistics(accepts_gzip(accept_encoding));
    if (damaged) return {503, error_body("unavailable", kDamagedMessage)};
    return sync(body, *member);
  } catch (const StoreError& e) {
    if (e.fault() == StoreFault::damage) {
      // Nothing was acknowledged: an upload whose commit failed is answered here.
      read_only();
      return {503, error_body("unavailable", kDamagedMessage)};
    }
    print_line(stderr, std::string("rookbook-server: the database failed: ") + e.what());
    if (e.fault() == StoreFault::full) return {503, error_body("unavailable", kDiskFullMessage)};
    return {500, error_body("server_error", "the server could not read or write its database")};
  } catch (const std::exception& e) {
    // One request's fault (memory, above all) ends that request, not the service.
    print_line(stderr, std::string("rookbook-server: a request failed: ") + e.what());
    return {500, error_body("server_error", "the server could not answer")};
  }
}

bool Api::read_only() {
  const auto damage = store_.damage();
  if (!damage) return false;
  if (!damage_said_.exchange(true)) {
    print_line(stderr, "rookbook-server: the database " + store_.file().string() + " was found damaged (" +
                           damage->what() +
                           "): the server is read-only from now on, refusing every upload (503) and answering the "
                           "statistics it holds in memory; to restore it, stop the server, move the file aside with "
                           "its -wal file, copy the latest backup in its place and start again");
  }
  return true;
}

void Api::follow_admin() {
  if (!store_.changed_elsewhere()) return;
  // Another process wrote the file: an admin's verb, or a token added.
  for (const AdminLogLine& line : store_.admin_log(admin_log_seen_)) {
    print_line(stderr, "rookbook-server: the admin ran \"" + escape_controls(line.command) + "\": " + escape_controls(line.outcome));
    admin_log_seen_ = line.id;
    games_read_ = false;
  }
  if (!games_read_) {
    games_ = {};
    game_at_ = {};
    cache_fresh_ = false;
    board_.reset();
  }
}

void Api::apply(const RecordChange& change) {
  const auto found = game_at_.find(change.game_id);
  if (change.record) {
    if (found != game_at_.end()) {
      games_[found->second] = *change.record;
    } else {
      game_at_.emplace(change.game_id, games_.size());
      games_.push_back(*change.record);
    }
  } else if (found != game_at_.end()) {
    // The last game takes the place of the one that goes.
    const std::size_t at = found->second;
    game_at_.erase(found);
    if (at + 1 != games_.size()) {
      games_[at] = std::move(games_.back());
      game_at_[games_[at].game_id] = at;
    }
    games_.pop_back();
  }
}

void Api::read_games() {
  if (games_read_) return;
  games_ = store_.records();
  game_at_.clear();
  for (std::size_t i = 0; i < games_.size(); ++i) game_at_.emplace(games_[i].game_id, i);
  games_read_ = true;
  cache_fresh_ = false;
  board_.reset();
}

Answer Api::statistics(bool gzipped) {
  std::lock_guard lock(cache_mutex_);
  follow_admin();
  read_games();
  if (!cache_fresh_) {
    cached_ = statistics_document(games_, rule_, min_games_);
    // The app asks for it compressed: made once, as the document is.
    cached_gzip_ = gzip(cached_);
    cache_fresh_ = true;
  }
  return gzipped ? Answer{200, cached_gzip_, true} : Answer{200, cached_};
}

std::shared_ptr<const Resource> Api::board() {
  std::lock_guard lock(cache_mutex_);
  follow_admin();
  if (!board_) {
    // From the games held, as the statistics are: a damaged file is not read again.
    read_games();
    board_ = std::make_shared<const Resource>(make_resource(kJsonType, board_document(games_, rule_, min_games_)));
  }
  return board_;
}

namespace {

// The refusals for the log: a few, each on one line of visible text.
std::string refusals_said(const std::vector<Refusal>& refused) {
  constexpr std::size_t kShown = 5;
  std::string out;
  for (std::size_t i = 0; i < refused.size() && i < kShown; ++i) {
    out += (i == 0 ? " (" : "; ");
    out += "game " + std::to_string(refused[i].game_id) + ": " + escape_controls(refused[i].reason);
  }
  if (refused.size() > kShown) out += "; and " + std::to_string(refused.size() - kShown) + " more";
  if (!refused.empty()) out += ")";
  return out;
}

}  // namespace

Answer Api::sync(std::string_view body, std::int64_t member) {
  auto upload = read_upload(body, now_milliseconds());
  if (!upload.ok()) {
    print_line(stderr, "rookbook-server: an upload from " + escape_controls(store_.member_name(member)) +
                           " refused whole: " + escape_controls(upload.error()));
    return {400, error_body("bad_request", upload.error())};
  }
  const UploadOutcome outcome = store_.store_upload(member, upload.value(), now_milliseconds());
  const std::string who = escape_controls(outcome.member);
  if (outcome.quota_wait > 0) {
    const std::string reason = "This upload has more new games than the " + std::to_string(outcome.quota_left) +
                               " this token may still send today: try again later";
    print_line(stderr, "rookbook-server: an upload from " + who + " refused: past the day's bound on new games");
    Answer over{429, error_body("too_many_requests", reason)};
    over.headers.emplace_back("Retry-After", std::to_string(outcome.quota_wait));
    return over;
  }
  print_line(stderr, "rookbook-server: upload from " + who + ": " + std::to_string(outcome.received) +
                         (outcome.received == 1 ? " game, " : " games, ") +
                         std::to_string(outcome.fresh) + " new, " + std::to_string(outcome.confirmed) + " confirmed, " +
                         std::to_string(outcome.refused.size()) + " refused" + refusals_said(outcome.refused));
  if (!outcome.changes.empty()) {
    std::lock_guard lock(cache_mutex_);
    // Games read after this upload's commit have its changes already.
    if (games_read_) {
      try {
        for (const RecordChange& change : outcome.changes) apply(change);
      } catch (const std::exception&) {
        // Out of memory halfway: the upload is stored all the same, and the
        // next statistics read the games again rather than miss one.
        games_ = {};
        game_at_ = {};
        games_read_ = false;
      }
    }
    cache_fresh_ = false;
    board_.reset();
  }
  if (counted_hook_) {
    for (const RecordChange& change : outcome.changes) {
      if (change.first_counted && counts(*change.record, rule_)) counted_hook_(*change.record);
    }
  }
  nlohmann::json refused = nlohmann::json::array();
  for (const Refusal& r : outcome.refused) refused.push_back({{"game_id", r.game_id}, {"reason", utf8_lossy(r.reason)}});
  // The members in the order of their names, as the app's stand-in orders them.
  return {200, nlohmann::json{{"status", "ok"}, {"received", outcome.received}, {"new", outcome.fresh},
                              {"refused", std::move(refused)}}
                   .dump()};
}

}  // namespace rookbook::server
