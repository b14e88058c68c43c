// rookbook-server with a group's worth of data: 50 members and 20,000 stored
// games, filled through the server's own reader and Store. Each member speaks
// for one of the 50 players, and sends only games that player played.
//   - GET /api/stats under wrk, against nginx serving the same bytes (the
//     gzip the server sends, through gzip_static) as a static file, with the
//     same threads and connections, in turns;
//   - one member's POST /api/sync of 20 new games, against the same upload
//     refused for its token (read whole, stored nowhere);
//   - 50 members syncing at once, games overlapping between them: every
//     upload must succeed and every acknowledged game be in the statistics.
// Exits with 1 when an answer is wrong or a game is lost; the times are
// reported against their targets, never asserted.
//   build/server_bench [seconds of each wrk run, default 5] [wrk rounds, default 3]

#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "median.h"
#include "core/http.h"
#include "server/games.h"
#include "server/store.h"
#include "server/tokens.h"
#include "server/upload.h"
#include "support/server_process.h"

namespace {

using namespace rookbook;
using namespace rookbook::testing_support;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kPlayers = 50;
constexpr int kStoredGames = 20000;
constexpr int kGamesPerSync = 20;
constexpr int kSyncRuns = 50;
// wrk's load: its threads and connections, the same against either server.
constexpr int kWrkThreads = 2;
constexpr int kWrkConnections = 50;
// In the concurrent sync, each member uploads this many games, of which the
// last kOverlap are also the next member's first.
constexpr int kGamesPerMember = 100;
constexpr int kOverlap = 40;
constexpr int kStride = kGamesPerMember - kOverlap;
// The games' ids: the fill's from 1, the timed syncs' (and those stored in
// this process after them) from here, the concurrent syncs' from the next.
constexpr std::int64_t kFirstTimed = 999'000;
constexpr std::int64_t kFirstConcurrent = 2'000'000;

// Member i's player.
std::string player_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Player%02d#EUW", i + 1);
  return name;
}

// The members who send game `id`, whose players it must have: the fill's
// games go to the members in turn, the timed syncs' to the first member, and
// the concurrent syncs' to one member or, when neighbours share them, to both.
std::vector<int> senders_of(std::int64_t id) {
  if (id >= kFirstConcurrent) {
    const std::int64_t k = id - kFirstConcurrent;
    const int m = static_cast<int>(std::min<std::int64_t>(k / kStride, kPlayers - 1));
    if (m > 0 && k < std::int64_t{m - 1} * kStride + kGamesPerMember) return {m - 1, m};
    return {m};
  }
  if (id >= kFirstTimed) return {0};
  return {static_cast<int>(id % kPlayers)};
}

// The players of game `id`, ten of the fifty with its senders among them,
// and their lines: the same game whoever builds it, so that copies uploaded
// by two members agree.
std::vector<Line> lines_of(std::int64_t id) {
  std::mt19937 random(static_cast<std::uint32_t>(id));
  std::vector<int> pool(kPlayers);
  for (int i = 0; i < kPlayers; ++i) pool[static_cast<std::size_t>(i)] = i;
  std::shuffle(pool.begin(), pool.end(), random);
  const std::vector<int> senders = senders_of(id);
  std::stable_partition(pool.begin(), pool.end(),
                        [&](int p) { return std::find(senders.begin(), senders.end(), p) != senders.end(); });
  std::shuffle(pool.begin(), pool.begin() + 10, random);
  const bool blue_wins = random() % 2 == 0;
  std::vector<Line> lines;
  for (int slot = 0; slot < 10; ++slot) {
    const bool blue = slot < 5;
    auto n = [&](int high) { return static_cast<int>(random() % static_cast<std::uint32_t>(high)); };
    lines.push_back({player_name(pool[static_cast<std::size_t>(slot)]), blue ? 100 : 200, blue == blue_wins, n(15),
                     n(12), n(20), 5000 + n(40000), 6000 + n(12000), n(60), n(20000)});
  }
  return lines;
}

// Member `member`'s upload of those games, as the app sends it.
std::string upload_of(const std::vector<std::int64_t>& ids, int member) {
  std::vector<json> games;
  for (const std::int64_t id : ids) games.push_back(game(id, lines_of(id)));
  return upload(games, player_name(member)).dump();
}

std::string upload_of(std::int64_t first, int count, int member) {
  std::vector<std::int64_t> ids;
  for (std::int64_t id = first; id < first + count; ++id) ids.push_back(id);
  return upload_of(ids, member);
}

// The member id of the token's holder.
std::int64_t member_of(server::Store& store, const std::string& token) {
  const server::TokenHash hash = server::hash_token(token);
  for (const server::MemberHash& m : store.member_hashes(true)) {
    if (m.hash == hash) return m.member_id;
  }
  throw std::runtime_error("a member's token is not in the database");
}

// The players of each game in [first, first + count), by the name the
// statistics give them ("Player01").
void count_players(std::int64_t first, int count, std::map<std::string, long>& games) {
  for (std::int64_t id = first; id < first + count; ++id) {
    for (const Line& line : lines_of(id)) ++games[line.name.substr(0, line.name.find('#'))];
  }
}

struct RawAnswer {
  int status = 0;
  std::string head;
  std::string body;
};

// One request on a connection of its own, the answer as its bytes arrive.
RawAnswer raw_get(int port, const std::string& path, const std::string& extra_headers) {
  RawConnection connection(port);
  connection.send_text("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "Connection: close\r\n\r\n");
  const std::string text = connection.read_until_closed(std::chrono::seconds(30)).text;
  const auto end = text.find("\r\n\r\n");
  if (end == std::string::npos) throw std::runtime_error("no answer to GET " + path);
  RawAnswer answer{status_of(text), text.substr(0, end), text.substr(end + 4)};
  std::string lower = answer.head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("transfer-encoding") != std::string::npos) throw std::runtime_error("a chunked answer to " + path);
  return answer;
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(at.sin_port);
}

std::optional<std::string> program(const char* name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    const fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

// nginx serving the statistics' bytes at /api/stats from a folder of its own,
// as an unprivileged process (nobody, when this runs as root) that ends with
// this one; stopped when this goes.
class Nginx {
 public:
  Nginx(const std::string& exe, const std::string& plain, const std::string& gzipped)
      : dir_(make_temp_dir("rookbook-nginx-")), port_(free_port()) {
    write_text(dir_ / "www/api/stats", plain);
    write_text(dir_ / "www/api/stats.gz", gzipped);
    fs::create_directories(dir_ / "temp");
    const std::string d = dir_.string();
    write_text(dir_ / "nginx.conf",
               "daemon off;\n"
               "worker_processes " + std::to_string(kWrkThreads) + ";\n"
               "pid " + d + "/nginx.pid;\n"
               "error_log " + d + "/error.log warn;\n"
               "events { worker_connections 1024; }\n"
               "http {\n"
               "  access_log off;\n"
               "  client_body_temp_path " + d + "/temp/body;\n"
               "  proxy_temp_path " + d + "/temp/proxy;\n"
               "  fastcgi_temp_path " + d + "/temp/fastcgi;\n"
               "  uwsgi_temp_path " + d + "/temp/uwsgi;\n"
               "  scgi_temp_path " + d + "/temp/scgi;\n"
               "  keepalive_requests 100000000;\n"
               "  server {\n"
               "    listen 127.0.0.1:" + std::to_string(port_) + ";\n"
               "    root " + d + "/www;\n"
               "    location = /api/stats {\n"
               "      default_type \"application/json; charset=utf-8\";\n"
               "      gzip_static on;\n"
               "    }\n"
               "  }\n"
               "}\n");
    std::vector<std::string> argv{"/usr/bin/setpriv"};
    if (geteuid() == 0) {
      // Its folder is handed to nobody, which nginx then runs as.
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr) throw std::runtime_error("no user nobody to run nginx as");
      for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
        if (lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) throw std::runtime_error("chown failed");
      }
      if (chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) throw std::runtime_error("chown failed");
      argv.insert(argv.end(), {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                               "--clear-groups"});
    }
    argv.insert(argv.end(), {"--pdeathsig", "TERM", "--", exe, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
    child_ = std::make_unique<Child>(argv);
    // Up once it accepts a connection.
    for (int attempt = 0;; ++attempt) {
      try {
        RawConnection probe(port_);
        break;
      } catch (const std::runtime_error&) {
        if (attempt == 200) throw std::runtime_error("nginx did not start: " + read_text(dir_ / "error.log"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  ~Nginx() {
    child_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  int port() const { return port_; }

 private:
  fs::path dir_;
  int port_;
  std::unique_ptr<Child> child_;
};

struct WrkRun {
  double avg_ms = 0, p50_ms = 0, p99_ms = 0, requests_per_second = 0;
};

double milliseconds(const std::string& figure) {
  std::size_t used = 0;
  const double value = std::stod(figure, &used);
  const std::string unit = figure.substr(used);
  if (unit == "us") return value / 1000;
  if (unit == "ms") return value;
  if (unit == "s") return value * 1000;
  if (unit == "m") return value * 60000;
  throw std::runtime_error("wrk gave a time in " + unit);
}

// The words after `label` on its line of `text`.
std::vector<std::string> words_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return {};
  const auto end = text.find('\n', at);
  std::vector<std::string> words;
  std::string line = text.substr(at + label.size(), end - at - label.size());
  for (std::size_t i = 0; i < line.size();) {
    const auto start = line.find_first_not_of(" \t", i);
    if (start == std::string::npos) break;
    const auto stop = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, stop - start));
    i = stop;
  }
  return words;
}

// wrk against `url`; `script` sets the request's headers, keeping the token
// out of the process list.
WrkRun run_wrk(const std::string& wrk, const std::string& url, const fs::path& script, int seconds,
               const fs::path& dir) {
  const Finished f = run_to_end({wrk, "-t" + std::to_string(kWrkThreads), "-c" + std::to_string(kWrkConnections),
                                 "-d" + std::to_string(seconds) + "s", "--latency", "-s", script.string(), url},
                                dir);
  if (f.status != 0) throw std::runtime_error("wrk failed: " + f.err);
  if (f.out.find("Non-2xx") != std::string::npos) throw std::runtime_error("answers other than 200 under wrk:\n" + f.out);
  if (f.out.find("Socket errors") != std::string::npos) throw std::runtime_error("socket errors under wrk:\n" + f.out);
  const auto latency = words_after(f.out, "Latency ");
  const auto p50 = words_after(f.out, " 50% ");
  const auto p99 = words_after(f.out, " 99% ");
  const auto rate = words_after(f.out, "Requests/sec:");
  if (latency.empty() || p50.empty() || p99.empty() || rate.empty()) throw std::runtime_error("wrk said:\n" + f.out);
  return {milliseconds(latency[0]), milliseconds(p50[0]), milliseconds(p99[0]), std::stod(rate[0])};
}

template <typename Field>
double median_of(const std::vector<WrkRun>& runs, Field field) {
  std::vector<double> values;
  for (const WrkRun& r : runs) values.push_back(r.*field);
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

HttpResponse post_sync(int port, const std::string& token, const std::string& body) {
  HttpSession http({});
  return http.post("http://127.0.0.1:" + std::to_string(port) + "/api/sync",
                   {"Content-Type: application/json", "Authorization: Bearer " + token}, body);
}

json statistics(int port, const std::string& token) {
  HttpSession http({});
  const HttpResponse r = http.get("http://127.0.0.1:" + std::to_string(port) + "/api/stats",
                                  {"Authorization: Bearer " + token});
  if (r.status != 200) throw std::runtime_error("GET /api/stats answered " + std::to_string(r.status));
  return json::parse(r.body);
}

std::map<std::string, long> games_by_player(const json& doc) {
  std::map<std::string, long> games;
  for (const json& p : doc.at("players")) games[p.at("name").get<std::string>()] = p.at("games").get<long>();
  return games;
}

int failures = 0;
void fail(const std::string& why) {
  std::printf("FAILED: %s\n", why.c_str());
  ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path dir = make_temp_dir("rookbook-server-bench-");
  const fs::path db = dir / "group.db";
  try {
    // ---- 50 members and 20,000 games, through the server's reader and Store ----
    std::vector<std::string> tokens;
    const auto fill_start = std::chrono::steady_clock::now();
    {
      server::Store store(db);
      // Far more than a member's new games in a day: the server runs with
      // --games-per-day 0 as well.
      store.set_rules({.confirmations = 1, .daily_new_games = 0});
      for (int m = 0; m < kPlayers; ++m) {
        const auto token = server::new_token();
        if (!token) throw std::runtime_error("no random token");
        store.add_member("member" + std::to_string(m + 1), server::hash_token(*token));
        tokens.push_back(*token);
      }
      // Each member sends the games that fall to them, a hundred at a time.
      for (int m = 0; m < kPlayers; ++m) {
        const std::int64_t member = member_of(store, tokens[static_cast<std::size_t>(m)]);
        std::vector<std::int64_t> ids;
        for (std::int64_t id = m == 0 ? kPlayers : m; id <= kStoredGames; id += kPlayers) {
          ids.push_back(id);
          if (ids.size() < 100 && id + kPlayers <= kStoredGames) continue;
          auto body = server::read_upload(upload_of(ids, m), server::now_milliseconds());
          if (!body.ok()) throw std::runtime_error("a generated upload is refused: " + body.error());
          const auto outcome = store.store_upload(member, body.value(), server::now_milliseconds());
          if (!outcome.refused.empty() || outcome.fresh != ids.size()) {
            throw std::runtime_error("the fill's game " + std::to_string(ids.front()) + " and others were not all taken");
          }
          ids.clear();
        }
      }
      if (store.game_count() != kStoredGames) throw std::runtime_error("the fill stored a different count");
    }
    const double fill_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - fill_start).count();
    std::printf("%d players, %d games stored in %.1f s (100 a transaction)\n", kPlayers, kStoredGames, fill_s);
    {
      // The file as a server would find it: its write-ahead log folded in.
      sqlite3* file = nullptr;
      if (sqlite3_open(db.c_str(), &file) == SQLITE_OK) sqlite3_exec(file, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
      sqlite3_close(file);
      const auto bytes = fs::file_size(db);
      std::printf("the database: %ju bytes, %.0f bytes per game\n\n", static_cast<std::uintmax_t>(bytes),
                  static_cast<double>(bytes) / kStoredGames);
    }

    ServerProcess server(ROOKBOOK_SERVER_EXE, db, {"--rate", "0", "--games-per-day", "0"});
    const int port = server.port();
    const std::string auth = "Authorization: Bearer " + tokens[0] + "\r\n";

    // ---- GET /api/stats: the server against nginx with its bytes -----------------
    const auto stats_start = std::chrono::steady_clock::now();
    const RawAnswer gzipped = raw_get(port, "/api/stats", auth + "Accept-Encoding: gzip\r\n");
    const double first_stats_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stats_start).count();
    const RawAnswer plain = raw_get(port, "/api/stats", auth);
    if (gzipped.status != 200 || plain.status != 200 || gzipped.head.find("Content-Encoding: gzip") == std::string::npos) {
      throw std::runtime_error("GET /api/stats did not answer 200 in gzip:\n" + gzipped.head);
    }
    const json doc = json::parse(plain.body);
    if (doc.at("stored_games") != kStoredGames || doc.at("players").size() != kPlayers) {
      throw std::runtime_error("the statistics do not hold the games stored");
    }
    std::printf("The statistics: %zu bytes, %zu in gzip; first made in %.0f ms\n\n", plain.body.size(),
                gzipped.body.size(), first_stats_ms);

    const auto wrk = program("wrk");
    const auto nginx_exe = program("nginx");
    if (!wrk || !nginx_exe) {
      std::printf("GET /api/stats under wrk: skipped, %s is not installed (scripts/install-deps)\n\n",
                  !wrk ? "wrk" : "nginx");
    } else {
      Nginx nginx(*nginx_exe, plain.body, gzipped.body);
      // nginx gives the very bytes the server gives.
      const RawAnswer copy = raw_get(nginx.port(), "/api/stats", "Accept-Encoding: gzip\r\n");
      if (copy.status != 200 || copy.body != gzipped.body) throw std::runtime_error("nginx serves other bytes");
      const fs::path script = dir / "headers.lua";
      write_text(script, "wrk.headers[\"Authorization\"] = \"Bearer " + tokens[0] +
                             "\"\nwrk.headers[\"Accept-Encoding\"] = \"gzip\"\n");
      fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
      std::vector<WrkRun> ours, floor;
      for (int round = 0; round < rounds; ++round) {
        ours.push_back(run_wrk(*wrk, server.origin() + "/api/stats", script, seconds, dir));
        floor.push_back(run_wrk(*wrk, "http://127.0.0.1:" + std::to_string(nginx.port()) + "/api/stats", script,
                                seconds, dir));
      }
      std::printf("GET /api/stats in gzip under wrk (%d threads, %d connections, %d s), medians of %d rounds in turns\n",
                  kWrkThreads, kWrkConnections, seconds, rounds);
      std::printf("measure | rookbook-server | nginx, static file | ratio | target\n");
      const auto row = [&](const char* name, double WrkRun::*field, const char* unit, const char* target) {
        const double a = median_of(ours, field), b = median_of(floor, field);
        std::printf("%s | %.3f %s | %.3f %s | %.2fx | %s\n", name, a, unit, b, unit, a / b, target);
      };
      row("latency, mean", &WrkRun::avg_ms, "ms", "at most 1.5x");
      row("latency, median", &WrkRun::p50_ms, "ms", "report");
      row("latency, 99th percentile", &WrkRun::p99_ms, "ms", "report");
      row("requests a second", &WrkRun::requests_per_second, "/s", "report");
      std::printf("\n");
    }

    // ---- one member's sync of 20 new games ---------------------------------------
    std::int64_t next_id = kFirstTimed + kGamesPerSync;
    std::string refused_token = tokens[0];
    refused_token[0] = refused_token[0] == 'a' ? 'b' : 'a';
    const std::string sample = upload_of(kFirstTimed, kGamesPerSync, 0);
    // Made beforehand: the time measured is the server's, not the making of JSON.
    std::vector<std::string> sync_bodies;
    for (int i = 0; i < kSyncRuns; ++i) {
      sync_bodies.push_back(upload_of(next_id, kGamesPerSync, 0));
      next_id += kGamesPerSync;
    }
    std::size_t sent = 0;
    const auto [sync_ms, refused_ms] = bench::median_times_in_turns<std::milli>(
        kSyncRuns,
        [&] {
          const HttpResponse r = post_sync(port, tokens[0], sync_bodies[sent++]);
          if (r.status != 200 || json::parse(r.body).at("new") != kGamesPerSync ||
              !json::parse(r.body).at("refused").empty()) {
            fail("a sync answered " + r.body);
          }
        },
        [&] {
          const HttpResponse r = post_sync(port, refused_token, sample);
          if (r.status != 401) fail("a wrong token's sync answered " + std::to_string(r.status));
        });
    std::printf("POST /api/sync of %d new games (%zu bytes), medians of %d in turns\n", kGamesPerSync, sample.size(),
                kSyncRuns);
    std::printf("measure | time | ratio | target\n");
    std::printf("sync, stored and on disk | %.2f ms | %.2fx | at most 20 ms\n", sync_ms, sync_ms / refused_ms);
    std::printf("floor: the same upload, refused for its token | %.2f ms | 1.00x |\n", refused_ms);
    // Where the time goes, in this process, on the same database: reading
    // the upload, storing it, and the disk's own durable write of as many bytes.
    {
      server::Store store(db);
      const std::int64_t member = member_of(store, tokens[0]);
      server::UploadBody body;
      const double read_ms = bench::median_time<std::milli>(kSyncRuns / 2, [&] {
        auto read = server::read_upload(sample, server::now_milliseconds());
        if (!read.ok()) throw std::runtime_error("a generated upload is refused: " + read.error());
        body = std::move(read.value());
      });
      const double store_ms = bench::median_time<std::milli>(kSyncRuns / 2, [&] {
        for (auto& g : body.games) g.game.game_id = next_id++;
        if (store.store_upload(member, body, server::now_milliseconds()).fresh != body.games.size()) {
          fail("the Store took fewer games than new");
        }
      });
      const fs::path scratch = dir / "durable-write";
      const double fsync_ms = bench::median_time<std::milli>(kSyncRuns / 2, [&] {
        FILE* f = std::fopen(scratch.c_str(), "wb");
        if (f == nullptr) throw std::runtime_error("cannot write in the database's folder");
        std::fwrite(sample.data(), 1, sample.size(), f);
        std::fflush(f);
        fdatasync(fileno(f));
        std::fclose(f);
      });
      std::printf("in this process: read_upload of the body | %.2f ms | %.2fx | report\n", read_ms, read_ms / refused_ms);
      std::printf("in this process: Store::store_upload, committed | %.2f ms | %.2fx | report\n", store_ms,
                  store_ms / refused_ms);
      std::printf("the disk: %zu bytes written and fdatasync'd | %.2f ms | %.2fx | report\n", sample.size(), fsync_ms,
                  fsync_ms / refused_ms);
    }
    std::printf("\n");

    // ---- 50 members at once, games overlapping ---------------------------------------
    const json before = statistics(port, tokens[0]);
    const std::int64_t first = kFirstConcurrent;
    const int stride = kStride;
    const int distinct = stride * (kPlayers - 1) + kGamesPerMember;
    std::map<std::string, long> expected = games_by_player(before);
    count_players(first, distinct, expected);

    std::mutex mutex;
    std::vector<double> upload_ms;
    long received = 0, fresh = 0, refused = 0;
    int errors = 0;
    std::string first_error;
    std::latch start(kPlayers + 1);
    std::vector<std::thread> members;
    for (int m = 0; m < kPlayers; ++m) {
      members.emplace_back([&, m] {
        std::vector<std::int64_t> batches;
        for (int b = 0; b < kGamesPerMember / kGamesPerSync; ++b) batches.push_back(first + m * stride + b * kGamesPerSync);
        // Every other member goes backwards, so neighbours race for the games they share.
        if (m % 2 == 1) std::reverse(batches.begin(), batches.end());
        std::vector<std::string> bodies;
        for (std::int64_t b : batches) bodies.push_back(upload_of(b, kGamesPerSync, m));
        start.arrive_and_wait();
        for (const std::string& body : bodies) {
          const auto t0 = std::chrono::steady_clock::now();
          const HttpResponse r = post_sync(port, tokens[static_cast<std::size_t>(m)], body);
          const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
          std::lock_guard lock(mutex);
          upload_ms.push_back(ms);
          if (r.status != 200) {
            if (errors++ == 0) first_error = std::to_string(r.status) + " " + r.body.substr(0, 200);
            continue;
          }
          const json answer = json::parse(r.body);
          received += answer.at("received").get<long>();
          fresh += answer.at("new").get<long>();
          refused += static_cast<long>(answer.at("refused").size());
        }
        // The app reads the statistics after its sync.
        try {
          statistics(port, tokens[static_cast<std::size_t>(m)]);
        } catch (const std::exception& e) {
          std::lock_guard lock(mutex);
          if (errors++ == 0) first_error = e.what();
        }
      });
    }
    const auto all_start = std::chrono::steady_clock::now();
    start.arrive_and_wait();
    for (std::thread& t : members) t.join();
    const double all_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - all_start).count();
    std::sort(upload_ms.begin(), upload_ms.end());

    const json after = statistics(port, tokens[0]);
    if (errors > 0) fail(std::to_string(errors) + " failed requests, the first: " + first_error);
    if (received != long{kPlayers} * kGamesPerMember) fail("the server received " + std::to_string(received) + " games");
    if (fresh != distinct) fail("the server called " + std::to_string(fresh) + " games new, not " + std::to_string(distinct));
    if (refused != 0) fail("the server refused " + std::to_string(refused) + " games that their senders played");
    if (after.at("stored_games").get<long>() != before.at("stored_games").get<long>() + distinct) {
      fail("stored_games went from " + before.at("stored_games").dump() + " to " + after.at("stored_games").dump());
    }
    if (after.at("total_games").get<long>() != before.at("total_games").get<long>() + distinct) {
      fail("total_games went from " + before.at("total_games").dump() + " to " + after.at("total_games").dump());
    }
    if (games_by_player(after) != expected) fail("a player's count of games is not the games acknowledged");
    std::printf("%d members syncing at once: %d uploads of %d games, %d games shared by neighbours, then the statistics\n",
                kPlayers, kPlayers * kGamesPerMember / kGamesPerSync, kGamesPerSync, kOverlap * (kPlayers - 1));
    std::printf("measure | value | target\n");
    std::printf("all done | %.2f s |\n", all_s);
    std::printf("one upload, median | %.1f ms |\n", upload_ms[upload_ms.size() / 2]);
    std::printf("one upload, slowest | %.1f ms |\n", upload_ms.back());
    std::printf("failed requests | %d | none\n", errors);
    std::printf("games acknowledged, not in the statistics | %ld | none\n",
                std::max(0L, distinct - (after.at("stored_games").get<long>() - before.at("stored_games").get<long>())));
  } catch (const std::exception& e) {
    fail(e.what());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failures == 0 ? 0 : 1;
}
