// LeagueClientSim: a stand-in for the League Client's local HTTPS interface.
//
//   LeagueClientSim --scenario DIR [--lockfile-dir DIR] [--ca-out FILE]
//                   [--expired-cert] [--request-log FILE] [--auth-log FILE] [--generate GAMES:CUSTOM]
//                   [--ca-dir DIR] [--sha1] [--keep-alive-seconds N]
//                   [--stream-mode MODE]
//
// Listens on a free port of 127.0.0.1 with a certificate from a throw-away
// authority (written to --ca-out; --ca-dir keeps one authority across starts),
// writes "LeagueClient:pid:port:password:https" to DIR/lockfile (default: next to the executable, as the real client does),
// prints "ready PORT" and serves until SIGTERM or SIGINT, then removes the
// lockfile. Each request is logged to --request-log as "PORT TARGET", PORT
// being the client's side of its connection. --keep-alive-seconds closes a
// connection idle that long (default 5, like httplib). --sha1 makes the authority and the certificate the way the real
// client's are: RSA 2048 signed with SHA-1. SIGKILL leaves the lockfile behind, like a crashed client. It also
// ends (with SIGTERM) when the process that started it dies.
//
// The same port serves the event stream (WebSocket, WAMP 1.0; see front.h)
// with the same credentials and certificate. Tests drive it with POST
// requests, with the same credentials:
//   /_test/phase        body: a gameflow phase; published as an event and
//                       served at /lol-gameflow/v1/gameflow-phase
//   /_test/end-game     a finished custom game enters the history (newest
//                       first), then the phase becomes "EndOfGame"; with a
//                       body {"delay_ms": N} the phase comes first and the
//                       game N ms later
//   /_test/publish      body: a message sent as it is to every open stream
//   /_test/drop-stream  every open stream ends at once
//   /_test/refuse-upgrade, /_test/silent   body "true" or "false"
//   /_test/stream-mode  body: how every stream behaves from now on (and
//                       --stream-mode MODE from the start): "normal",
//                       "flood", "flood-changing", "drop-after-upgrade",
//                       "ping-flood", "empty-fragments" or "binary" (front.h)
//
// The scenario folder holds the documents, served as they are:
//   current-summoner.json, current-ranked-stats.json,
//   matches.json (for /lol-match-history/v1/products/lol/{puuid}/matches),
//   games/{id}.json (for /lol-match-history/v1/games/{id}),
//   faults.json: {"<path>": {"status": N, "body": "...", "content_type": "...",
//                            "delay_ms": N, "cut": true}}
// A path without a document answers 404 with a JSON error, as the client does.
// --generate makes a realistic history for the scenario's player instead:
// GAMES games of which CUSTOM are custom games with ten-player detail
// documents; documents in the folder still win over generated ones.

#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/service.h"
#include "common/test_tls.h"
#include "lcu_sim/front.h"
#include "lcu_sim/history.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path scenario;
  fs::path lockfile_dir;
  fs::path ca_out;
  fs::path request_log;
  fs::path auth_log;  // every Authorization header received, a line each
  int keep_alive_seconds = 5;
  bool expired_cert = false;
  bool sha1 = false;
  fs::path ca_dir;
  standin::StreamMode stream_mode = standin::StreamMode::kNormal;
  int generate_games = 0;
  int generate_custom = 0;
};

std::string random_password() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned char bytes[22];
  RAND_bytes(bytes, sizeof bytes);
  std::string out;
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % 64]);
  return out;
}

std::string base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void error_json(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  res.status = status;
  nlohmann::json body{{"errorCode", code}, {"httpStatus", status}, {"message", message}};
  res.set_content(body.dump(), "application/json");
}

// The document for a request path, or nothing.
std::optional<fs::path> document_for(const Options& o, const std::string& path) {
  if (path == "/lol-summoner/v1/current-summoner") return o.scenario / "current-summoner.json";
  if (path == "/lol-ranked/v1/current-ranked-stats") return o.scenario / "current-ranked-stats.json";
  static const std::string kMatches = "/lol-match-history/v1/products/lol/";
  if (path.rfind(kMatches, 0) == 0 && path.size() > kMatches.size() + 8 &&
      path.compare(path.size() - 8, 8, "/matches") == 0) {
    return o.scenario / "matches.json";
  }
  static const std::string kGames = "/lol-match-history/v1/games/";
  if (path.rfind(kGames, 0) == 0) {
    const std::string id = path.substr(kGames.size());
    if (!id.empty() && id.find('/') == std::string::npos && id.find("..") == std::string::npos) {
      return o.scenario / "games" / (id + ".json");
    }
  }
  return std::nullopt;
}

long long summoner_account(const Options& o) {
  const auto text = standin::read_file(o.scenario / "current-summoner.json");
  if (!text) return 0;
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  return doc.is_object() && doc.contains("accountId") && doc["accountId"].is_number_integer()
             ? doc["accountId"].get<long long>()
             : 0;
}

Options parse_args(int argc, char** argv) {
  Options o;
  o.lockfile_dir = fs::canonical("/proc/self/exe").parent_path();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--scenario") o.scenario = next();
    else if (a == "--lockfile-dir") o.lockfile_dir = next();
    else if (a == "--ca-out") o.ca_out = next();
    else if (a == "--request-log") o.request_log = next();
    else if (a == "--auth-log") o.auth_log = next();
    else if (a == "--keep-alive-seconds") o.keep_alive_seconds = std::stoi(next());
    else if (a == "--expired-cert") o.expired_cert = true;
    else if (a == "--sha1") o.sha1 = true;
    else if (a == "--ca-dir") o.ca_dir = next();
    else if (a == "--stream-mode") {
      const std::string v = next();
      const auto mode = standin::stream_mode(v);
      if (!mode) {
        std::cerr << "unknown stream mode " << v << "\n";
        std::exit(2);
      }
      o.stream_mode = *mode;
    }
    else if (a == "--generate") {
      const std::string v = next();
      const auto colon = v.find(':');
      o.generate_games = std::stoi(v.substr(0, colon));
      o.generate_custom = colon == std::string::npos ? 0 : std::stoi(v.substr(colon + 1));
    }
    else {
      std::cerr << "unknown option " << a << "\n";
      std::exit(2);
    }
  }
  if (o.scenario.empty()) {
    std::cerr << "usage: LeagueClientSim --scenario DIR [--lockfile-dir DIR] [--ca-out FILE] [--expired-cert] "
                 "[--request-log FILE] [--auth-log FILE] [--generate GAMES:CUSTOM] [--ca-dir DIR] [--sha1]\n";
    std::exit(2);
  }
  if (o.ca_out.empty()) o.ca_out = o.lockfile_dir / "riotgames-test-ca.pem";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opts = parse_args(argc, argv);

  standin::begin_service();

  standin::TlsIdentity tls = standin::make_tls_identity("Rookbook Test LCU Authority", opts.expired_cert,
                                                         opts.ca_dir.string(), opts.sha1);
  {
    std::ofstream(opts.ca_out, std::ios::binary) << tls.ca_pem;
  }
  httplib::Server server;  // on an inner port, behind the front's TLS
  const std::string password = random_password();
  const std::string expected_auth = "Basic " + base64("riot:" + password);
  std::mutex log_mutex;

  standin::Front front(
      [&](SSL_CTX* ctx) {
        // A SHA-1 chain is below OpenSSL's default security level, as the real client's is.
        if (opts.sha1) SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION);
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        return SSL_CTX_use_certificate(ctx, tls.server_cert) == 1 && SSL_CTX_use_PrivateKey(ctx, tls.server_key) == 1;
      },
      expected_auth);
  if (!front.valid()) {
    std::cerr << "TLS setup failed\n";
    return 1;
  }
  front.set_mode(opts.stream_mode);
  auto log_authorization = [&](const std::string& value) {
    if (opts.auth_log.empty() || value.empty()) return;
    std::lock_guard lock(log_mutex);
    std::ofstream(opts.auth_log, std::ios::app) << value << "\n";
  };
  front.on_authorization(log_authorization);

  // Generated documents, ready to send: one text per list game, and the details.
  std::vector<std::string> list_games;
  std::map<long long, std::string> details;
  if (opts.generate_games > 0) {
    const auto summoner_text = standin::read_file(opts.scenario / "current-summoner.json");
    const nlohmann::json summoner = summoner_text ? nlohmann::json::parse(*summoner_text) : nlohmann::json::object();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    auto history = standin::generate_history(summoner, opts.generate_games, opts.generate_custom, now);
    for (const auto& g : history.list_games) list_games.push_back(g.dump());
    details = std::move(history.details);
  }
  // Games that ended while the stand-in ran, newest first, and their details.
  std::mutex live_mutex;
  std::vector<std::string> ended_games;
  std::map<long long, std::string> ended_details;
  std::string phase = "None";
  long long next_game_id = 7400000000LL + 1000;

  auto generated = [&](const httplib::Request& req) -> std::optional<std::string> {
    if (list_games.empty()) return std::nullopt;
    static const std::string kGames = "/lol-match-history/v1/games/";
    if (req.path.rfind(kGames, 0) == 0) {
      try {
        auto it = details.find(std::stoll(req.path.substr(kGames.size())));
        if (it != details.end()) return it->second;
      } catch (const std::exception&) {
      }
      return std::nullopt;
    }
    if (req.path.find("/matches") == std::string::npos) return std::nullopt;
    const long long total = static_cast<long long>(list_games.size());
    auto index = [&](const char* key, long long fallback) {
      try {
        return req.has_param(key) ? std::stoll(req.get_param_value(key)) : fallback;
      } catch (const std::exception&) {
        return fallback;
      }
    };
    const long long begin = std::clamp(index("begIndex", 0), 0LL, total);
    const long long end = std::clamp(index("endIndex", 20), begin, total);
    std::string body = R"({"accountId":)" + std::to_string(summoner_account(opts)) +
                       R"(,"games":{"gameBeginDate":"","gameCount":)" + std::to_string(end - begin) +
                       R"(,"gameEndDate":"","gameIndexBegin":)" + std::to_string(begin) +
                       R"(,"gameIndexEnd":)" + std::to_string(end) + R"(,"games":[)";
    for (long long i = begin; i < end; ++i) {
      if (i > begin) body += ',';
      body += list_games[static_cast<std::size_t>(i)];
    }
    body += R"(]},"platformId":"EUW1"})";
    return body;
  };

  // A match list with the games that ended meanwhile in front, as many as
  // the request asked for (endIndex - begIndex, 20 when unsaid).
  auto with_ended_games = [&](const std::string& list_text, const httplib::Request& req) {
    long long wanted = 20;
    try {
      const long long begin = req.has_param("begIndex") ? std::stoll(req.get_param_value("begIndex")) : 0;
      const long long end = req.has_param("endIndex") ? std::stoll(req.get_param_value("endIndex")) : begin + 20;
      wanted = std::max(0LL, end - begin);
    } catch (const std::exception&) {
    }
    std::lock_guard lock(live_mutex);
    if (ended_games.empty()) return list_text;
    auto list = nlohmann::ordered_json::parse(list_text, nullptr, false);
    nlohmann::ordered_json* games = nullptr;
    if (list.is_object() && list.contains("games")) {
      auto& outer = list["games"];
      if (outer.is_object() && outer.contains("games") && outer["games"].is_array()) games = &outer["games"];
      else if (outer.is_array()) games = &outer;
    }
    if (games == nullptr) return list_text;
    for (auto it = ended_games.rbegin(); it != ended_games.rend(); ++it) {
      games->insert(games->begin(), nlohmann::ordered_json::parse(*it));
    }
    while (games->size() > static_cast<std::size_t>(wanted)) games->erase(games->end() - 1);
    return list.dump();
  };

  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(opts.keep_alive_seconds);
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    if (!opts.request_log.empty()) {
      std::lock_guard lock(log_mutex);
      std::ofstream(opts.request_log, std::ios::app) << req.remote_port << ' ' << req.target << "\n";
    }
    log_authorization(req.get_header_value("Authorization"));
    if (req.get_header_value("Authorization") != expected_auth) {
      error_json(res, 401, "UNAUTHORIZED", "Invalid credentials");
      return;
    }
    // Read on every request, so that a test can change the faults while the client runs.
    if (standin::apply_fault(opts.scenario / "faults.json", req, res)) return;
    if (req.path == "/lol-gameflow/v1/gameflow-phase") {
      std::lock_guard lock(live_mutex);
      res.set_content(nlohmann::json(phase).dump(), "application/json");
      return;
    }
    const auto doc = document_for(opts, req.path);
    std::optional<std::string> text;
    {
      // A game that ended while the stand-in ran is served before anything else.
      static const std::string kGames = "/lol-match-history/v1/games/";
      std::lock_guard lock(live_mutex);
      if (req.path.rfind(kGames, 0) == 0) {
        try {
          const auto it = ended_details.find(std::stoll(req.path.substr(kGames.size())));
          if (it != ended_details.end()) text = it->second;
        } catch (const std::exception&) {
        }
      }
    }
    if (!text && doc) text = standin::read_file(*doc);
    if (!text && doc) text = generated(req);
    if (!text) {
      error_json(res, 404, "RPC_ERROR", "No data for " + req.path);
      return;
    }
    if (doc && doc->filename() == "matches.json") text = with_ended_games(*text, req);
    res.set_content(*text, "application/json");
  });

  auto authorized = [&](const httplib::Request& req, httplib::Response& res) {
    log_authorization(req.get_header_value("Authorization"));
    if (req.get_header_value("Authorization") == expected_auth) return true;
    error_json(res, 401, "UNAUTHORIZED", "Invalid credentials");
    return false;
  };
  auto set_phase = [&](const std::string& next) {
    {
      std::lock_guard lock(live_mutex);
      phase = next;
    }
    static const std::string kName = "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase";
    front.publish(kName, nlohmann::json::array({8, kName,
                                                {{"data", next},
                                                 {"eventType", "Update"},
                                                 {"uri", "/lol-gameflow/v1/gameflow-phase"}}})
                             .dump());
  };
  server.Post("/_test/phase", [&](const httplib::Request& req, httplib::Response& res) {
    if (authorized(req, res)) set_phase(req.body);
  });
  server.Post("/_test/end-game", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    const auto how = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    const int delay = how.is_object() ? how.value("delay_ms", 0) : 0;
    set_phase("WaitingForStats");
    // With a delay, the record reaches the history that long after
    // "EndOfGame", as the real client's may.
    if (delay > 0) set_phase("EndOfGame");
    std::thread([&, delay] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      const auto summoner_text = standin::read_file(opts.scenario / "current-summoner.json");
      const nlohmann::json summoner =
          summoner_text ? nlohmann::json::parse(*summoner_text, nullptr, false) : nlohmann::json::object();
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
      auto one = standin::generate_history(summoner.is_object() ? summoner : nlohmann::json::object(), 1, 1, now);
      auto game = one.list_games.at(0);
      auto detail = nlohmann::ordered_json::parse(one.details.begin()->second);
      {
        std::lock_guard lock(live_mutex);
        const long long id = next_game_id++;
        game["gameId"] = id;
        game["gameCreation"] = now - static_cast<long long>(game["gameDuration"].get<int>()) * 1000;
        detail["gameId"] = id;
        detail["gameCreation"] = game["gameCreation"];
        ended_games.insert(ended_games.begin(), game.dump());
        ended_details[id] = detail.dump();
      }
      if (delay == 0) set_phase("EndOfGame");
    }).detach();
  });
  server.Post("/_test/publish", [&](const httplib::Request& req, httplib::Response& res) {
    if (authorized(req, res)) front.publish_raw(req.body);
  });
  server.Post("/_test/drop-stream", [&](const httplib::Request& req, httplib::Response& res) {
    if (authorized(req, res)) front.drop_streams();
  });
  server.Post("/_test/refuse-upgrade", [&](const httplib::Request& req, httplib::Response& res) {
    if (authorized(req, res)) front.refuse_upgrades(req.body == "true");
  });
  server.Post("/_test/stream-mode", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    const auto mode = standin::stream_mode(req.body);
    if (!mode) return error_json(res, 400, "BAD_MODE", "unknown stream mode");
    front.set_mode(*mode);
  });
  server.Post("/_test/silent", [&](const httplib::Request& req, httplib::Response& res) {
    if (authorized(req, res)) front.go_silent(req.body == "true");
  });

  const fs::path lockfile = opts.lockfile_dir / "lockfile";
  standin::ServeHooks hooks;
  hooks.front = [&](int inner_port) { return front.start(inner_port); };
  hooks.on_ready = [&](int port) {
    const fs::path tmp = opts.lockfile_dir / "lockfile.tmp";
    std::ofstream(tmp, std::ios::binary) << "LeagueClient:" << getpid() << ":" << port << ":" << password << ":https";
    fs::rename(tmp, lockfile);
  };
  hooks.on_stop = [&] {
    std::error_code ec;
    fs::remove(lockfile, ec);  // as the real client does when it closes
  };
  return standin::serve_until_signalled(server, 0, hooks);
}
