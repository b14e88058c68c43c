#include "lcu/watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/text.h"
#include "lcu/events.h"
#include "lcu/lockfile.h"

namespace rookbook {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A stream that lasted less than this before it ended was a failed attempt:
// the next try waits longer, rather than hammering a client that drops it.
constexpr auto kSettled = 5s;
constexpr auto kFirstBackoff = 1s;
constexpr auto kLastBackoff = 5s;
// The client's phases are short names ("EndOfGame"); anything longer is not one.
constexpr std::size_t kMaxPhase = 64;
// A login session's state is a short name too ("SUCCEEDED"), and a player's
// id a UUID: anything longer says nothing this program reads.
constexpr std::size_t kMaxSessionState = 64;
constexpr std::size_t kMaxPuuid = 128;

// Whether an event of the client's player says one is signed in; nothing for
// another event, or one that says neither.
std::optional<bool> signed_in_by(const LcuEvent& e) {
  const bool summoner = e.name == kCurrentSummonerEvent;
  if (!summoner && e.name != kLoginSessionEvent) return std::nullopt;
  if (e.event_type == "Delete" || e.data.is_null()) return false;
  if (!e.data.is_object()) return std::nullopt;
  if (summoner) {
    const auto puuid = json_text(e.data, "puuid");
    if (puuid && puuid->size() > kMaxPuuid) return std::nullopt;
    return puuid && !puuid->empty();
  }
  const auto state = json_text(e.data, "state");
  if (!state || state->size() > kMaxSessionState) return std::nullopt;
  return *state == "SUCCEEDED";
}

// Sleeps for `d`, or less when the program closes; false when it closes.
bool pause(Clock::duration d, const std::stop_token& stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  return !cv.wait_for(lock, stop, d, [] { return false; });
}

class Follower {
 public:
  Follower(const Settings& settings, std::stop_token stop, const EventSink& events)
      : settings_(settings), stop_(std::move(stop)), events_(events) {}

  void run() {
    while (!stop_.stop_requested()) {
      try {
        if (!step()) return;
      } catch (const std::exception& e) {
        report(e.what());
        if (!pause(1s, stop_)) return;
      } catch (...) {
        report("an unknown failure");
        if (!pause(1s, stop_)) return;
      }
    }
  }

 private:
  // One look for the client and, when there is one, one stream to its end and
  // the wait before the next try. False once the program closes.
  bool step() {
    const auto text = find_lockfile();
    const auto info = text ? parse_lockfile(*text) : std::nullopt;
    if (!info) {
      lockfile_.clear();
      tell_status(false);
      return pause(1s, stop_);
    }
    if (*text != lockfile_) {  // a client (re)started: a new instance, tried at once
      lockfile_ = *text;
      ++client_;
      phase_.clear();
      signed_in_.reset();
      backoff_ = kFirstBackoff;
    }

    std::optional<Clock::time_point> opened;
    const WebSocketEnd end = follow_lcu_events(
        *info, settings_,
        {std::string(kGameflowPhaseEvent), std::string(kCurrentSummonerEvent), std::string(kLoginSessionEvent)},
        {[&] {
           opened = Clock::now();
           signed_in_.reset();  // what happened while no stream was open is not known
           tell_status(true);
         },
         [&](const LcuEvent& e) { on_event(e); }},
        stop_);
    if (stop_.stop_requested()) return false;
    tell_status(false);
    if (opened && !end.misbehaved && Clock::now() - *opened >= kSettled) backoff_ = kFirstBackoff;
    if (end.misbehaved) report(end.reason);
    return wait_before_next_try();
  }

  void on_event(const LcuEvent& e) {
    if (const auto signed_in = signed_in_by(e)) return tell_signed_in(*signed_in);
    if (e.name != kGameflowPhaseEvent || !e.data.is_string()) return;
    const auto& next = e.data.get_ref<const std::string&>();
    // Only a change is news: a phase repeated any number of times is acted on once.
    if (next == phase_ || next.size() > kMaxPhase) return;
    phase_ = next;
    events_("gameflow-phase", nlohmann::json{{"phase", phase_}}.dump());
    if (phase_ == "EndOfGame") events_("game-ended", "{}");
  }

  // The page learns of each change, and which client instance it is, so that
  // a stream back to the same client shows what it showed before.
  void tell_status(bool connected) {
    if (shown_ == connected) return;
    nlohmann::json status{{"connected", connected}};
    if (!lockfile_.empty()) status["client"] = client_;  // the client still there, or back
    events_("lcu-status", status.dump());
    shown_ = connected;  // only once told: a failed telling is tried again
  }

  // The summoner and the login session both say a player signed in: the page
  // hears it once, and again only when it changes.
  void tell_signed_in(bool signed_in) {
    if (signed_in_ == signed_in) return;
    events_("lcu-signed-in", nlohmann::json{{"signed_in", signed_in}}.dump());
    signed_in_ = signed_in;  // only once told, as the status
  }

  // Waits the backoff; a changed lockfile (a restart) ends the wait early.
  bool wait_before_next_try() {
    const auto deadline = Clock::now() + backoff_;
    backoff_ = std::min<Clock::duration>(backoff_ * 2, kLastBackoff);
    while (Clock::now() < deadline) {
      if (!pause(std::min<Clock::duration>(1s, deadline - Clock::now()), stop_)) return false;
      if (find_lockfile() != std::optional<std::string>(lockfile_)) break;
    }
    return true;
  }

  // Each distinct failure once, so a lasting fault does not flood the output.
  void report(const std::string& what) {
    if (what == reported_) return;
    reported_ = what;
    print_line(stderr, "following the League Client: " + what);
  }

  const Settings& settings_;
  const std::stop_token stop_;
  const EventSink& events_;
  std::optional<bool> shown_;  // what the page was last told
  std::string lockfile_;       // of the client followed now
  long long client_ = 0;       // its instance, counted from 1
  std::string phase_;          // its last phase
  std::optional<bool> signed_in_;  // whether its player is signed in, as last told
  Clock::duration backoff_ = kFirstBackoff;
  std::string reported_;
};

}  // namespace

void follow_league_client(const Settings& settings, std::stop_token stop, const EventSink& events) {
  Follower(settings, std::move(stop), events).run();
}

}  // namespace rookbook
