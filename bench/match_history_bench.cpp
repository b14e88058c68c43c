// get_match_history with count 200 (200 games, 60 custom) inside the process,
// as the page's call runs, against the floor of the same 62 requests made back
// to back on one keep-alive libcurl connection in the same process, the two
// run in turns.
//   build/match_history_bench [iterations]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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
  const int n = argc > 1 ? std::atoi(argv[1]) : 15;
  testing_support::LcuStandIn lcu({.generate = "200:60"});
  lcu.put_text("current-summoner.json", testing_support::read_text(ROOKBOOK_SOURCE_DIR "/tools/scenarios/demo/current-summoner.json"));
  lcu.start();
  Settings settings;
  settings.lcu_ca_file = lcu.ca_file().string();

  const auto first = nlohmann::json::parse(dispatch("get_match_history", R"({"count":200})", CommandContext{settings, {}}).value());
  std::vector<std::string> paths{"/lol-summoner/v1/current-summoner",
                                 "/lol-match-history/v1/products/lol/6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01/matches?begIndex=0&endIndex=200"};
  for (const auto& m : first) {
    if (m["game_type_label"] == "Custom Game" && m["game_id"].get<long long>() > 0) {
      paths.push_back("/lol-match-history/v1/games/" + std::to_string(m["game_id"].get<long long>()));
    }
  }
  const std::string base = "https://127.0.0.1:" + std::to_string(lcu.port());
  const std::vector<std::string> headers{"Authorization: " + authorization({lcu.password(), 0})};

  std::size_t bytes = 0;
  std::size_t out_size = 0;
  const auto [floor, app] = bench::median_times_in_turns<std::milli>(
      n,
      [&] {
        HttpSession http({});
        curl_easy_setopt(curl_handle(http), CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl_handle(http), CURLOPT_SSL_VERIFYHOST, 0L);
        bytes = 0;
        for (const auto& p : paths) bytes += http.get(base + p, headers).body.size();
      },
      [&] { out_size = dispatch("get_match_history", R"({"count":200})", CommandContext{settings, {}}).value().size(); });

  // The same floor after the lockfile lookup every call must make.
  const auto [floor_with_lookup, app_again] = bench::median_times_in_turns<std::milli>(
      n,
      [&] {
        (void)find_lockfile();
        HttpSession http({});
        curl_easy_setopt(curl_handle(http), CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl_handle(http), CURLOPT_SSL_VERIFYHOST, 0L);
        for (const auto& p : paths) (void)http.get(base + p, headers);
      },
      [&] { (void)dispatch("get_match_history", R"({"count":200})", CommandContext{settings, {}}); });

  std::printf("get_match_history count 200: %zu games, %zu requests, %.1f MB received, %.1f MB answered; medians of %d\n",
              first.size(), paths.size(), bytes / 1e6, out_size / 1e6, n);
  std::printf("measure | time | requests/s | ratio | target\n");
  std::printf("get_match_history in process | %.1f ms | %.0f | %.2fx | <= 1.3x %s\n", app, paths.size() / app * 1000,
              app / floor, app / floor <= 1.3 ? "ok" : "OVER");
  std::printf("floor: the same requests on one keep-alive connection | %.1f ms | %.0f | 1.00x |\n", floor,
              paths.size() / floor * 1000);
  std::printf("context: against the floor after a lookup | %.1f ms | | %.2fx | %.1f ms floor\n", app_again,
              app_again / floor_with_lookup, floor_with_lookup);
  return 0;
}
