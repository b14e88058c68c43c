#pragma once
// The League Client's event stream: WAMP 1.0 messages in JSON arrays over a
// WebSocket on the lockfile's port, with the same password and the same
// certificate rules as its HTTPS requests. [5, NAME] subscribes;
// [8, NAME, {"data": ..., "eventType": ..., "uri": ...}] is an event. A
// name is "OnJsonApiEvent" and the API path with "/" turned into "_".

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/websocket.h"

namespace rookbook {

struct LockfileInfo;
struct Settings;

inline constexpr std::string_view kGameflowPhaseEvent = "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase";
// The signed-in player: the summoner appears once the client knows who plays,
// and the login session reaches the state "SUCCEEDED".
inline constexpr std::string_view kCurrentSummonerEvent = "OnJsonApiEvent_lol-summoner_v1_current-summoner";
inline constexpr std::string_view kLoginSessionEvent = "OnJsonApiEvent_lol-login_v1_session";

struct LcuEvent {
  std::string name;
  std::string uri;
  std::string event_type;  // "Create", "Update" or "Delete"
  nlohmann::json data;
};

// [5, "NAME"].
std::string wamp_subscription(std::string_view event_name);

// The event of one message, read with the bound on nesting of every outside
// document; nothing for any other message or a malformed one.
std::optional<LcuEvent> parse_lcu_event(std::string_view message);

struct LcuStreamHandlers {
  std::function<void()> on_open;
  std::function<void(const LcuEvent&)> on_event;
};

// Opens the stream of the client `info` describes, subscribes to `events`
// and follows it to its end (see run_websocket). A peer silent for `idle`
// (pinged halfway) counts as gone. A message identical to the one before it
// is passed over: every event followed is the state of a resource.
WebSocketEnd follow_lcu_events(const LockfileInfo& info, const Settings& settings,
                               const std::vector<std::string>& events, const LcuStreamHandlers& handlers,
                               std::stop_token stop, std::chrono::milliseconds idle = std::chrono::seconds(20));

}  // namespace rookbook
