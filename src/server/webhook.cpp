#include "server/webhook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iomanip>
#include <locale>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "core/http.h"
#include "core/json_document.h"
#include "core/text.h"
#include "server/statistics.h"

namespace rookbook::server {
namespace {

// Riot's names have at most 16 characters before "#", champions' identifiers
// fewer than 20: anything longer is cut. With Markdown escaped (at most two
// characters each), ten players' names and champions stay far below Discord's
// 2000 characters.
constexpr std::size_t kMaxNameCharacters = 32;
constexpr std::size_t kMaxChampionCharacters = 24;

// `text` as plain text in a Discord message: at most `limit` characters,
// controls as blanks, and every Markdown or mention character escaped, so
// a name such as "*x*" or "@everyone" shows as it is.
std::string plain(std::string_view text, std::size_t limit) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < valid.size() && characters < limit; ++characters) {
    const std::size_t n = utf8_step(valid, i).length;
    const unsigned char c = static_cast<unsigned char>(valid[i]);
    if (n == 1 && (c < 0x20 || c == 0x7f)) {
      out += ' ';
    } else {
      if (n == 1 && std::string_view("\\*_~`|>#-[]()<@:").find(valid[i]) != std::string_view::npos) out += '\\';
      out.append(valid, i, n);
    }
    i += n;
  }
  return out;
}

std::string player(const ParticipantRecord& p) {
  const std::string_view name = std::string_view(p.summoner_name).substr(0, p.summoner_name.find('#'));
  return plain(name, kMaxNameCharacters) + " (" + plain(p.champion, kMaxChampionCharacters) + ")";
}

std::string team_name(std::int32_t team) {
  if (team == kBlueTeam) return "Blue";
  if (team == kRedTeam) return "Red";
  return "Team " + std::to_string(team);
}

// "31:30"; an hour and more as "1:05:00".
std::string length_of(double minutes) {
  const long seconds = std::lround(std::clamp(minutes, 0.0, 24.0 * 60.0) * 60.0);
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  }
  return text;
}

constexpr std::chrono::seconds kLongestPause{24 * 3600};

// A Retry-After value: a number of seconds, or the date to wait until in
// HTTP's own form ("Sun, 06 Nov 1994 08:49:37 GMT"). Nothing when it is
// neither, or when the date has passed.
std::optional<std::chrono::milliseconds> pause_asked(std::string_view value) {
  std::int64_t count = 0;
  const char* end = value.data() + value.size();
  const auto [stop, ec] = std::from_chars(value.data(), end, count);
  if (stop == end && ec == std::errc::result_out_of_range) return kLongestPause;
  if (stop == end && ec == std::errc()) {
    if (count <= 0) return std::nullopt;
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(count), kLongestPause);
  }
  std::tm date{};
  std::istringstream in{std::string(value)};
  in.imbue(std::locale::classic());
  in >> std::get_time(&date, "%a, %d %b %Y %H:%M:%S GMT");
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  using namespace std::chrono;
  const sys_seconds until =
      sys_days{year{date.tm_year + 1900} / month{static_cast<unsigned>(date.tm_mon + 1)} /
               day{static_cast<unsigned>(date.tm_mday)}} +
      hours{date.tm_hour} + minutes{date.tm_min} + seconds{date.tm_sec};
  const auto left = duration_cast<milliseconds>(until - system_clock::now());
  if (left <= milliseconds(0)) return std::nullopt;
  return std::min<milliseconds>(left, kLongestPause);
}

// The pause before the next try after a 429: the Retry-After header, else
// Discord's "retry_after" in the body; zero when neither says.
std::chrono::milliseconds retry_after(const HttpResponse& r) {
  if (const auto value = r.header("Retry-After")) {
    if (const auto asked = pause_asked(*value)) return *asked;
  }
  const auto doc = parse_document(r.body);  // bounded in depth, as any document from outside
  if (doc.ok() && doc.value().is_object() && doc.value().contains("retry_after") &&
      doc.value()["retry_after"].is_number()) {
    const double s = doc.value()["retry_after"].get<double>();
    if (std::isfinite(s) && s > 0) {
      return std::chrono::milliseconds(std::lround(std::min(s, double(kLongestPause.count())) * 1000));
    }
  }
  return std::chrono::milliseconds(0);
}

void say(const std::string& text) { print_line(stderr, "rookbook-server: " + text); }

}  // namespace

std::string webhook_message(const Game& game) {
  std::vector<std::int32_t> teams;
  for (const ParticipantRecord& p : game.participants) {
    if (std::find(teams.begin(), teams.end(), p.team_id) == teams.end()) teams.push_back(p.team_id);
  }
  std::sort(teams.begin(), teams.end());
  std::string winner;
  for (const ParticipantRecord& p : game.participants) {
    if (p.win) {
      winner = team_name(p.team_id);
      break;
    }
  }
  std::string text = "**" + (winner.empty() ? std::string("No team won") : winner + " team won") +
                     "** a custom game (" + length_of(game.duration_minutes) + ")";
  for (const std::int32_t team : teams) {
    text += "\n" + team_name(team) + " team:";
    const char* separator = " ";
    for (const ParticipantRecord& p : game.participants) {
      if (p.team_id != team) continue;
      text += separator + player(p);
      separator = ", ";
    }
  }
  const std::vector<double> ratings = game_ratings(game);
  if (const int mvp = mvp_of(ratings); mvp >= 0) {
    char rating[16];
    std::snprintf(rating, sizeof rating, "%.1f", ratings[static_cast<std::size_t>(mvp)]);
    text += "\nMVP: " + player(game.participants[static_cast<std::size_t>(mvp)]) + ", rated " + rating;
  }
  // No name in the text pings anyone.
  return nlohmann::json{{"content", text}, {"allowed_mentions", {{"parse", nlohmann::json::array()}}}}.dump();
}

Webhook::Webhook(std::string address, WebhookOptions options)
    : address_(std::move(address)), options_(options), thread_([this](std::stop_token stop) { run(stop); }) {}

Webhook::~Webhook() { stop(); }

void Webhook::post(const Game& game) noexcept {
  // The upload is on disk already: nothing here may fail it.
  try {
    queue(Summary{game.game_id, webhook_message(game)});
  } catch (const std::exception&) {
    // Without making a string: memory is what ran out, most likely.
    std::fputs("rookbook-server: a game's summary could not be made for the webhook\n", stderr);
  }
}

void Webhook::queue(Summary summary) {
  std::optional<std::int64_t> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (queue_.size() >= options_.max_queue) {
      dropped = queue_.front().game_id;
      queue_.pop_front();
    }
    queue_.push_back(std::move(summary));
  }
  wake_.notify_all();
  if (dropped) {
    say("the webhook's queue is full (" + std::to_string(options_.max_queue) + "): the summary of game " +
        std::to_string(*dropped) + " is dropped");
  }
}

void Webhook::stop() {
  {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
    wake_.notify_all();
    finished_.wait_for(lock, options_.grace, [this] { return done_; });
  }
  thread_.request_stop();  // ends a post in flight and any pause
  thread_.join();
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) say("the webhook: " + std::to_string(queue_.size()) + " summaries given up at the end");
}

void Webhook::run(std::stop_token stop) {
  for (;;) {
    Summary summary;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [this] { return stopping_ || !queue_.empty(); });
      if (stop.stop_requested() || queue_.empty()) break;
      summary = std::move(queue_.front());
      queue_.pop_front();
    }
    deliver(summary, stop);
  }
  std::lock_guard lock(mutex_);
  done_ = true;
  finished_.notify_all();
}

void Webhook::deliver(const Summary& summary, std::stop_token stop) {
  const std::string game = "game " + std::to_string(summary.game_id);
  HttpLimits limits;
  limits.connect = options_.post_timeout;
  limits.idle = options_.post_timeout;
  limits.max_body = 64 * 1024;  // Discord answers a few hundred bytes, if anything
  // The limits above bound silence; a receiver trickling its answer is bounded in all too.
  limits.total = options_.post_limit;
  std::chrono::milliseconds pause = options_.first_pause;
  for (int attempt = 1; attempt <= options_.max_tries && !stop.stop_requested(); ++attempt) {
    HttpSession http(stop, limits);
    // Discord turns away clients that do not name themselves.
    const HttpResponse r = http.post(
        address_, {"Content-Type: application/json", "User-Agent: rookbook-server (webhook)"}, summary.message);
    if (r.status >= 200 && r.status < 300) return;
    if (stop.stop_requested()) break;
    // The library's own words may hold the address: only what failed is said.
    const std::string what =
        !r.responded() ? (r.failure && r.failure->untrusted_certificate ? "the webhook's certificate is not trusted"
                                                                        : "the webhook did not answer")
                       : "the webhook answered " + std::to_string(r.status);
    if (r.responded() && r.status != 429 && r.status < 500) {
      say(what + ": the summary of " + game + " is given up");
      return;
    }
    std::chrono::milliseconds wait = pause;
    if (r.status == 429) {
      if (const auto asked = retry_after(r); asked.count() > 0) {
        wait = std::min<std::chrono::milliseconds>(asked, options_.max_retry_after);
      }
    }
    pause *= 2;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      stopping = stopping_;
    }
    if (attempt == options_.max_tries || stopping) {
      say(what + ": the summary of " + game + " is given up after " + std::to_string(attempt) +
          (attempt == 1 ? " try" : " tries"));
      return;
    }
    say(what + " for " + game + "; trying again in " + std::to_string((wait.count() + 999) / 1000) + " s");
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, stop, wait, [this] { return stopping_; })) {
      say("the summary of " + game + " is given up at the end");
      return;
    }
  }
}

}  // namespace rookbook::server
