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
#include "support/stand_in.h"

using namespace rookbook;
using Clock = std::chrono::steady_clock;

double median_us(int n, const std::function<void()>& f) {
  std::vector<double> samples;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    f();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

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
  const double floor_warm = median_us(n, [&] { pair(warm); });
  const double floor_cold = median_us(n, [&] {
    HttpSession fresh({});
    pair(fresh);
  });
  const double lookup = median_us(n, [&] { (void)find_lockfile(); });
  const double app = median_us(n, [&] {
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
