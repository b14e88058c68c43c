/*
 * Answers each GET through one catch-all handler whose checks run in a fixed order: log,
 * credentials, injected fault, gameflow phase, sign-in, then document lookup. The first check that
 * produces a response ends the request, so moving one changes which answer wins.
 */
#include "lcu_sim/routes.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/service.h"

namespace standin {
namespace {

// The server runs handlers on several threads; this keeps their log lines from interleaving.
std::mutex request_log_mutex;

constexpr std::string_view kMatchLists = "/lol-match-history/v1/products/lol/";

// What the client knows only once a player has signed in.
bool about_the_player(const std::string& path) {
  // Ranked stats and single games are not covered, so they are still looked up while signed out.
  return path == "/lol-summoner/v1/current-summoner" || path.starts_with(kMatchLists);
}

// The answer to a GET of `req.path`, or nothing when there is none.
std::optional<std::string> document(const std::filesystem::path& scenario, const Games& games,
                                    const httplib::Request& req) {
  const std::string& path = req.path;
  if (path == "/lol-summoner/v1/current-summoner") return read_file(scenario / "current-summoner.json");
  if (path == "/lol-ranked/v1/current-ranked-stats") return read_file(scenario / "current-ranked-stats.json");
  static const std::string kMatches(kMatchLists);
  // The suffix "/matches" has 8 characters, and the strict > demands at least one more between
  // prefix and suffix: "abc/matches" after the prefix passes, "/matches" alone does not.
  if (path.rfind(kMatches, 0) == 0 && path.size() > kMatches.size() + 8 &&
      path.compare(path.size() - 8, 8, "/matches") == 0) {
    return games.match_list(Page::of(req));
  }
  static const std::string kGames = "/lol-match-history/v1/games/";
  if (path.rfind(kGames, 0) == 0) {
    const std::string id = path.substr(kGames.size());
    // The id must be one path segment without ".."; otherwise control falls through to the empty
    // result, which the handler turns into a 404.
    if (!id.empty() && id.find('/') == std::string::npos && id.find("..") == std::string::npos) return games.game(id);
  }
  return std::nullopt;
}

}  // namespace

void error_json(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  res.status = status;
  nlohmann::json body{{"errorCode", code}, {"httpStatus", status}, {"message", message}};
  res.set_content(body.dump(), "application/json");
}

// On false the 401 is already in `res`, so the caller must return without writing to it.
bool authorized(Credentials& credentials, const httplib::Request& req, httplib::Response& res) {
  if (credentials.check(req.get_header_value("Authorization"))) return true;
  error_json(res, 401, "UNAUTHORIZED", "Invalid credentials");
  return false;
}

void add_routes(httplib::Server& server, const Options& options, Credentials& credentials, const Games& games) {
  // The handler holds references, so `options`, `credentials` and `games` must outlive the server.
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    // Comes before the credentials check, so refused requests are logged too.
    if (!options.request_log.empty()) {
      std::lock_guard lock(request_log_mutex);
      std::ofstream(options.request_log, std::ios::app) << req.remote_port << ' ' << req.target << "\n";
    }
    if (!authorized(credentials, req, res)) return;
    // Read on every request, so that a test can change the faults while the client runs.
    if (apply_fault(options.scenario / "faults.json", req, res)) return;
    // Comes before the sign-in check, so the phase is available while signed out.
    if (req.path == "/lol-gameflow/v1/gameflow-phase") {
      res.set_content(nlohmann::json(games.phase()).dump(), "application/json");
      return;
    }
    if (!games.signed_in() && about_the_player(req.path)) {
      return error_json(res, 404, "RPC_ERROR", "You are not logged in.");
    }
    const std::optional<std::string> text = document(options.scenario, games, req);
    if (!text) return error_json(res, 404, "RPC_ERROR", "No data for " + req.path);
    res.set_content(*text, "application/json");
  });
}

}  // namespace standin
