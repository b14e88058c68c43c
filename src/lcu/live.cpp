#include "lcu/live.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lcu/events.h"
#include "lcu/lockfile.h"

namespace rookbook {
namespace {

using namespace std::chrono_literals;

// Sleeps for `d`, or less when the program closes; false when it closes.
bool pause(std::chrono::milliseconds d, const std::stop_token& stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  return !cv.wait_for(lock, stop, d, [] { return false; });
}

}  // namespace

void follow_league_client(const Settings& settings, std::stop_token stop, const EventSink& events) {
  std::optional<bool> shown;  // what the page was last told
  auto tell_status = [&](bool connected) {
    if (shown == connected) return;
    shown = connected;
    events("lcu-status", nlohmann::json{{"connected", connected}}.dump());
  };
  std::chrono::milliseconds backoff = 1s;
  std::string last_lockfile;
  while (!stop.stop_requested()) {
    const auto text = find_lockfile();
    const auto info = text ? parse_lockfile(*text) : std::nullopt;
    if (!info) {
      tell_status(false);
      last_lockfile.clear();
      if (!pause(1s, stop)) return;
      continue;
    }
    if (*text != last_lockfile) backoff = 1s;  // a client (re)started: try at once
    last_lockfile = *text;

    const WebSocketEnd end = follow_lcu_events(
        *info, settings, {std::string(kGameflowPhaseEvent)},
        {[&] { tell_status(true); },
         [&](const LcuEvent& e) {
           if (e.name != kGameflowPhaseEvent || !e.data.is_string()) return;
           const std::string phase = e.data.get<std::string>();
           events("gameflow-phase", nlohmann::json{{"phase", phase}}.dump());
           if (phase == "EndOfGame") events("game-ended", "{}");
         }},
        stop);
    if (stop.stop_requested()) return;
    tell_status(false);
    if (end.opened) backoff = 1s;
    // Waiting for the next try, a changed lockfile (a restart) ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + backoff;
    backoff = std::min<std::chrono::milliseconds>(backoff * 2, 5s);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!pause(std::min<std::chrono::milliseconds>(
                     1s, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())),
                 stop)) {
        return;
      }
      const auto now_text = find_lockfile();
      if (now_text != std::optional<std::string>(last_lockfile)) break;
    }
  }
}

}  // namespace rookbook
