// CommunitySim: a stand-in for the group's statistics server on 127.0.0.1 (plain HTTP).
//
//   CommunitySim --stats FILE --token TOKEN [--faults FILE] [--rules FILE] [--port N]
//
// GET /api/stats and POST /api/sync need "Authorization: Bearer TOKEN" (401
// otherwise). Statistics start from FILE ({"players": [...]}) and fold in every
// uploaded game once (the same game_id uploaded again replaces the earlier copy):
// per player name (the part before "#", any letter case) each game counts once,
// with a rating of min(10, 3 + 0.8 x (kills + assists) / max(1, deaths) + 1.5 if
// won), averaged with the sample's own games; win rates follow; MVP counts stay.
// GET /_test/received lists every upload body as received, for tests: parsed
// (a body that is not JSON as its text), or with ?as=text each as its text.
// The statistics are folded and compressed once per change, not per request: a
// document of 100,000 players took 0.9 s to fold and, compressed by the HTTP
// library's default (brotli at its best quality), 20 s to send.
//
// With --rules FILE it answers as a server that judges what it is sent. FILE
// is JSON, read on every request as the faults are (missing or unreadable: {}):
//   "refuse": [{"game_id": N, "reason": "..."}, {"player": "Name", "reason": "..."}]
//       a game with that id, or any game with a participant of that name (the
//       part before "#", any letter case), is not kept: the answer to the
//       upload lists it as {"game_id": N, "reason": "..."} in "refused";
//   "min_games": K (default 1)
//       a player with fewer than K games is listed in "provisional", with
//       "games_needed": K - games, and not in "players";
//   "new_games_per_day": Q
//       an upload that would make the games kept since the start more than Q
//       is answered 429 {"error":"too_many_requests","message":"..."} and
//       keeps nothing.
// Its answer to an upload then always carries "refused" (a list, empty when
// nothing was refused), and its statistics "rules": {"min_games": K},
// "provisional" and each player's "puuid": the sample's own, else the first
// one uploaded for that name ("" when none). Without --rules none of these
// members appear, as from an older server.

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <zlib.h>

#include "common/service.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

double round1(double v) { return std::round(v * 10.0) / 10.0; }

// The name a player is counted under: the part before "#", in lower case.
std::string player_key(const std::string& full) { return lower(full.substr(0, full.find('#'))); }

// `with_rules`: each player's "puuid", and those short of `min_games` in "provisional".
json fold(const json& sample, const std::map<long long, json>& games, bool with_rules, int min_games) {
  struct Tally {
    std::string name;
    std::string puuid;
    int games = 0;
    int wins = 0;
    double rating_sum = 0;
  };
  std::map<std::string, Tally> tallies;
  for (const auto& [id, game] : games) {
    if (!game.contains("participants") || !game["participants"].is_array()) continue;
    for (const auto& p : game["participants"]) {
      const std::string full = p.value("summoner_name", std::string());
      const std::string name = full.substr(0, full.find('#'));
      if (name.empty()) continue;
      const double k = p.value("kills", 0), d = p.value("deaths", 0), a = p.value("assists", 0);
      const bool win = p.value("win", false);
      Tally& t = tallies[lower(name)];
      if (t.name.empty()) t.name = name;
      if (t.puuid.empty() && p.contains("puuid") && p["puuid"].is_string()) t.puuid = p["puuid"];
      t.games += 1;
      t.wins += win ? 1 : 0;
      t.rating_sum += std::min(10.0, 3.0 + 0.8 * (k + a) / std::max(1.0, d) + (win ? 1.5 : 0.0));
    }
  }
  json out = sample;
  if (!out.contains("players") || !out["players"].is_array()) out["players"] = json::array();
  for (auto& player : out["players"]) {
    const auto it = tallies.find(lower(player.value("name", std::string())));
    if (it == tallies.end()) continue;
    if (with_rules && !player.contains("puuid")) player["puuid"] = it->second.puuid;
    const double games0 = player.value("games", 0.0), avg0 = player.value("avg_rating", 0.0),
                 rate0 = player.value("win_rate", 0.0);
    const double n = games0 + it->second.games;
    player["avg_rating"] = round1((avg0 * games0 + it->second.rating_sum) / n);
    player["win_rate"] = round1((rate0 * games0 / 100.0 + it->second.wins) * 100.0 / n);
    player["games"] = static_cast<int>(n);
    tallies.erase(it);
  }
  for (const auto& [key, t] : tallies) {
    out["players"].push_back({{"name", t.name},
                              {"avg_rating", round1(t.rating_sum / t.games)},
                              {"games", t.games},
                              {"win_rate", round1(t.wins * 100.0 / t.games)},
                              {"mvps", 0}});
    if (with_rules) out["players"].back()["puuid"] = t.puuid;
  }
  out["total_games"] = static_cast<int>(games.size());
  if (with_rules) {
    json ranked = json::array(), provisional = json::array();
    for (auto& player : out["players"]) {
      if (!player.contains("puuid")) player["puuid"] = "";
      const int n = player.value("games", 0);
      if (n >= min_games) {
        ranked.push_back(std::move(player));
      } else {
        player["games_needed"] = min_games - n;
        provisional.push_back(std::move(player));
      }
    }
    out["players"] = std::move(ranked);
    out["provisional"] = std::move(provisional);
    out["rules"] = {{"min_games", min_games}};
  }
  return out;
}

// The rules in force, read from the rules file on every request.
struct Rules {
  std::string text;  // as read, to tell when they changed
  std::map<long long, std::string> refused_games;
  std::map<std::string, std::string> refused_players;  // by player_key
  int min_games = 1;
  long long new_games_per_day = -1;  // none
};

Rules read_rules(const fs::path& file) {
  Rules rules;
  rules.text = standin::read_file(file).value_or("{}");
  const json doc = json::parse(rules.text, nullptr, false);
  if (!doc.is_object()) return rules;
  if (doc.contains("refuse") && doc["refuse"].is_array()) {
    for (const auto& r : doc["refuse"]) {
      if (!r.is_object()) continue;
      const std::string reason = r.value("reason", std::string());
      if (r.contains("game_id")) rules.refused_games[r.value("game_id", 0LL)] = reason;
      if (r.contains("player")) rules.refused_players[player_key(r.value("player", std::string()))] = reason;
    }
  }
  rules.min_games = doc.value("min_games", 1);
  rules.new_games_per_day = doc.value("new_games_per_day", -1LL);
  return rules;
}

// Why the rules refuse a game, or nothing when they take it.
std::optional<std::string> refusal(const Rules& rules, const json& match) {
  if (const auto it = rules.refused_games.find(match.value("game_id", 0LL)); it != rules.refused_games.end()) {
    return it->second;
  }
  if (match.contains("participants") && match["participants"].is_array()) {
    for (const auto& p : match["participants"]) {
      if (!p.is_object()) continue;
      const auto it = rules.refused_players.find(player_key(p.value("summoner_name", std::string())));
      if (it != rules.refused_players.end()) return it->second;
    }
  }
  return std::nullopt;
}

// The gzip form of `text`, at zlib's default level, as a web server sends JSON.
std::string gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The folded statistics as sent, remade after an upload changes the games.
struct StatsReply {
  bool fresh = false;
  std::string rules;  // the rules' text it was folded under
  std::string plain;
  std::string gzipped;
};

}  // namespace

int main(int argc, char** argv) {
  standin::begin_service();
  fs::path stats_file, faults_file, rules_file;
  std::string token;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--stats") stats_file = argv[i + 1];
    else if (a == "--token") token = argv[i + 1];
    else if (a == "--faults") faults_file = argv[i + 1];
    else if (a == "--rules") rules_file = argv[i + 1];
    else if (a == "--port") port = std::stoi(argv[i + 1]);
  }
  if (stats_file.empty() || token.empty()) {
    std::cerr << "usage: CommunitySim --stats FILE --token TOKEN [--faults FILE] [--rules FILE] [--port N]\n";
    return 2;
  }
  const json sample = json::parse(standin::read_file(stats_file).value_or("{}"));
  const std::string expected = "Bearer " + token;

  const bool with_rules = !rules_file.empty();
  const auto rules_now = [&] { return with_rules ? read_rules(rules_file) : Rules{}; };

  std::mutex mutex;
  std::map<long long, json> games;
  long long kept_new = 0;  // games kept since the start, for the daily quota
  json received = json::array();
  json received_text = json::array();
  StatsReply reply;

  httplib::Server server;
  auto authorized = [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == expected) return true;
    res.status = 401;
    res.set_content(R"({"error":"unauthorized","message":"A valid bearer token is required"})", "application/json");
    return false;
  };
  server.Get("/api/stats", [&](const httplib::Request& req, httplib::Response& res) {
    if (!faults_file.empty() && standin::apply_fault(faults_file, req, res)) return;
    if (!authorized(req, res)) return;
    const Rules rules = rules_now();
    std::lock_guard lock(mutex);
    if (!reply.fresh || reply.rules != rules.text) {
      reply.plain = fold(sample, games, with_rules, rules.min_games).dump();
      reply.gzipped = gzip(reply.plain);
      reply.rules = rules.text;
      reply.fresh = true;
    }
    // A type with its charset, which the library leaves as it is (it would compress "application/json").
    const bool compressed = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
    if (compressed) res.set_header("Content-Encoding", "gzip");
    res.set_content(compressed ? reply.gzipped : reply.plain, "application/json; charset=utf-8");
  });
  server.Post("/api/sync", [&](const httplib::Request& req, httplib::Response& res) {
    if (!faults_file.empty() && standin::apply_fault(faults_file, req, res)) return;
    if (!authorized(req, res)) return;
    const json body = json::parse(req.body, nullptr, false);
    const Rules rules = rules_now();
    std::lock_guard lock(mutex);
    received.push_back(body.is_discarded() ? json(req.body) : body);
    received_text.push_back(req.body);
    if (body.is_discarded()) {
      res.status = 400;
      res.set_content(R"({"error":"bad_request","message":"The body is not JSON"})", "application/json");
      return;
    }
    // Anything else is accepted; only a "matches" array adds games.
    const json matches = body.is_object() && body.contains("matches") && body["matches"].is_array() ? body["matches"]
                                                                                                   : json::array();
    json refused = json::array();
    std::map<long long, json> kept;
    for (const auto& m : matches) {
      const long long id = m.value("game_id", 0LL);
      if (const auto why = refusal(rules, m)) {
        refused.push_back({{"game_id", id}, {"reason", *why}});
      } else {
        kept[id] = m;
      }
    }
    int fresh = 0;
    for (const auto& [id, m] : kept) fresh += games.count(id) == 0 ? 1 : 0;
    if (rules.new_games_per_day >= 0 && kept_new + fresh > rules.new_games_per_day) {
      res.status = 429;
      res.set_content(json{{"error", "too_many_requests"},
                           {"message", "This server takes " + std::to_string(rules.new_games_per_day) +
                                           " new games a day from each member: sync the rest tomorrow."}}
                          .dump(),
                      "application/json");
      return;
    }
    kept_new += fresh;
    for (auto& [id, m] : kept) games[id] = std::move(m);
    reply.fresh = reply.fresh && kept.empty();
    json answer = {{"status", "ok"}, {"received", matches.size()}, {"new", fresh}};
    if (with_rules) answer["refused"] = std::move(refused);
    res.set_content(answer.dump(), "application/json");
  });
  server.Get("/_test/received", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    const bool as_text = req.get_param_value("as") == "text";
    // A body's bytes that are not UTF-8 are listed as U+FFFD.
    res.set_content(as_text ? received_text.dump(-1, ' ', false, json::error_handler_t::replace) : received.dump(),
                    "application/json");
  });
  return standin::serve_until_signalled(server, port);
}
