// get_profile end to end against the stand-in League Client, against the
// floor of the same two requests on a warm keep-alive libcurl session (and,
// for context, on a fresh connection per pair, which a command call needs).
//   build/bench/lcu_bench [iterations]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/commands.h"
#include "core/http.h"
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

  auto pair = [&](HttpSession& http) {
    curl_easy_setopt(http.handle(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(http.handle(), CURLOPT_SSL_VERIFYHOST, 0L);
    http.get(base + "/lol-summoner/v1/current-summoner", headers);
    http.get(base + "/lol-ranked/v1/current-ranked-stats", headers);
  };

  HttpSession warm({});
  pair(warm);
  const double floor_warm = bench::median_time<std::micro>(n, [&] { pair(warm); });
  const double floor_cold = bench::median_time<std::micro>(n, [&] {
    HttpSession fresh({});
    pair(fresh);
  });
  const double lookup = bench::median_time<std::micro>(n, [&] { (void)find_lockfile(); });
  const double app = bench::median_time<std::micro>(n, [&] {
    if (!dispatch("get_profile", "{}", CommandContext{settings, {}}).ok()) std::abort();
  });

  std::printf("get_profile, median of %d calls\n", n);
  std::printf("measure | time | ratio to warm floor | target\n");
  std::printf("get_profile end to end | %.0f us | %.2fx | <= 1.3x %s\n", app, app / floor_warm,
              app / floor_warm <= 1.3 ? "ok" : "OVER");
  std::printf("floor: two requests, warm keep-alive session | %.0f us | 1.00x |\n", floor_warm);
  std::printf("context: two requests on a fresh TLS connection | %.0f us | %.2fx |\n", floor_cold,
              floor_cold / floor_warm);
  std::printf("context: lockfile lookup (process scan) | %.0f us | |\n", lookup);
  std::printf("get_profile against the fresh-connection floor | | %.2fx |\n", app / floor_cold);
  return 0;
}
