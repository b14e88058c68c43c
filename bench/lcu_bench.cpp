// get_profile end to end against the stand-in League Client: later calls of
// one program run (whose connection is kept) against the floor of the same
// two requests on a warm keep-alive libcurl session, and a first call
// against the same two requests on a fresh TLS connection.
//   build/bench/lcu_bench [iterations]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "app/commands.h"
#include "core/http.h"
#include "core/http_curl.h"
#include "core/settings.h"
#include "lcu/lockfile.h"
#include "median.h"
#include "support/stand_in.h"

using namespace rookbook;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200;
  testing_support::LcuStandIn lcu;
  lcu.put("current-summoner.json", {{"gameName", "Nightowl"}, {"tagLine", "EUW"}, {"summonerLevel", 412},
                                    {"profileIconId", 5367}, {"puuid", "p"}});
  lcu.put("current-ranked-stats.json",
          {{"queues", {{{"queueType", "RANKED_SOLO_5x5"}, {"tier", "GOLD"}, {"division", "II"}}}}});
  lcu.start();
  Settings settings;
  settings.lcu_ca_file = lcu.ca_file().string();
  const std::string base = "https://127.0.0.1:" + std::to_string(lcu.port());
  const std::vector<std::string> headers{"Authorization: " + authorization({lcu.password(), 0})};

  // The floors check the certificate as the program does, against the same authority.
  const std::string ca = lcu.ca_file().string();
  auto pair = [&](HttpSession& http, bool fresh) {
    curl_easy_setopt(curl_handle(http), CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl_handle(http), CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl_handle(http), CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(curl_handle(http), CURLOPT_FORBID_REUSE, fresh ? 1L : 0L);
    http.get(base + "/lol-summoner/v1/current-summoner", headers);
    curl_easy_setopt(curl_handle(http), CURLOPT_FRESH_CONNECT, 0L);
    http.get(base + "/lol-ranked/v1/current-ranked-stats", headers);
  };
  auto get_profile = [&] {
    if (!dispatch("get_profile", "{}", CommandContext{settings, {}}).ok()) std::abort();
  };

  std::optional<HttpSession> warm(std::in_place, std::stop_token{});
  pair(*warm, false);
  get_profile();
  const auto [floor_warm, later] =
      bench::median_times_in_turns<std::micro>(n, [&] { pair(*warm, false); }, get_profile);
  // The same floor after the lockfile lookup every call must make: the scan
  // of the running processes costs its own time and slows the requests after it.
  const auto [floor_with_lookup, later_again] = bench::median_times_in_turns<std::micro>(
      n,
      [&] {
        (void)find_lockfile();
        pair(*warm, false);
      },
      get_profile);
  warm.reset();
  const double floor_fresh = bench::median_time<std::micro>(n, [&] {
    HttpSession fresh({});
    pair(fresh, true);
  });
  const double lookup = bench::median_time<std::micro>(n, [&] { (void)find_lockfile(); });
  std::vector<double> firsts;
  for (int i = 0; i < n; ++i) {
    drop_kept_connections();
    firsts.push_back(bench::median_time<std::micro>(1, get_profile));
  }
  std::sort(firsts.begin(), firsts.end());
  const double first = firsts[firsts.size() / 2];

  std::printf("get_profile, medians of %d calls\n", n);
  std::printf("measure | time | ratio | target\n");
  std::printf("get_profile, later calls of a run | %.0f us | %.2fx warm floor | <= 1.5x %s\n", later,
              later / floor_warm, later / floor_warm <= 1.5 ? "ok" : "OVER");
  std::printf("get_profile, first call (no kept connection) | %.0f us | %.2fx fresh floor | <= 1.2x %s\n", first,
              first / floor_fresh, first / floor_fresh <= 1.2 ? "ok" : "OVER");
  std::printf("floor: two requests, warm keep-alive session | %.0f us | 1.00x |\n", floor_warm);
  std::printf("floor: two requests on a fresh TLS connection | %.0f us | %.2fx warm floor |\n", floor_fresh,
              floor_fresh / floor_warm);
  std::printf("context: lockfile lookup (process scan) | %.0f us | |\n", lookup);
  std::printf("context: later calls against the warm floor after a lookup | %.0f us | %.2fx | %.0f us floor\n",
              later_again, later_again / floor_with_lookup, floor_with_lookup);
  return 0;
}
