// CommunitySim: a stand-in for the group's statistics server on 127.0.0.1 (plain HTTP).
//
//   CommunitySim --stats FILE --token TOKEN [--faults FILE] [--port N]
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

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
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

json fold(const json& sample, const std::map<long long, json>& games) {
  struct Tally {
    std::string name;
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
  }
  out["total_games"] = static_cast<int>(games.size());
  return out;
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
  std::string plain;
  std::string gzipped;
};

}  // namespace

int main(int argc, char** argv) {
  standin::begin_service();
  fs::path stats_file, faults_file;
  std::string token;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--stats") stats_file = argv[i + 1];
    else if (a == "--token") token = argv[i + 1];
    else if (a == "--faults") faults_file = argv[i + 1];
    else if (a == "--port") port = std::stoi(argv[i + 1]);
  }
  if (stats_file.empty() || token.empty()) {
    std::cerr << "usage: CommunitySim --stats FILE --token TOKEN [--faults FILE] [--port N]\n";
    return 2;
  }
  const json sample = json::parse(standin::read_file(stats_file).value_or("{}"));
  const std::string expected = "Bearer " + token;

  std::mutex mutex;
  std::map<long long, json> games;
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
    std::lock_guard lock(mutex);
    if (!reply.fresh) {
      reply.plain = fold(sample, games).dump();
      reply.gzipped = gzip(reply.plain);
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
    int fresh = 0;
    for (const auto& m : matches) {
      const long long id = m.value("game_id", 0LL);
      fresh += games.count(id) == 0 ? 1 : 0;
      games[id] = m;
    }
    reply.fresh = reply.fresh && matches.empty();
    res.set_content(json{{"status", "ok"}, {"received", matches.size()}, {"new", fresh}}.dump(),
                    "application/json");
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
