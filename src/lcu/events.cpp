#include "lcu/events.h"

#include "core/json_document.h"
#include "core/json_read.h"
#include "core/settings.h"
#include "lcu/lcu_client.h"
#include "lcu/lockfile.h"

namespace rookbook {

std::string wamp_subscription(std::string_view event_name) {
  return nlohmann::json::array({5, std::string(event_name)}).dump();
}

std::optional<LcuEvent> parse_lcu_event(std::string_view message) {
  auto parsed = parse_document(message);
  if (!parsed.ok()) return std::nullopt;
  const nlohmann::json& m = parsed.value();
  if (!m.is_array() || m.size() != 3 || json_int64(m[0]) != 8 || !m[1].is_string() || !m[2].is_object()) {
    return std::nullopt;
  }
  LcuEvent event;
  event.name = m[1].get<std::string>();
  event.uri = std::string(json_text(m[2], "uri").value_or(""));
  event.event_type = std::string(json_text(m[2], "eventType").value_or(""));
  if (const nlohmann::json* data = json_member(m[2], "data")) event.data = *data;
  return event;
}

WebSocketEnd follow_lcu_events(const LockfileInfo& info, const Settings& settings,
                               const std::vector<std::string>& events, const LcuStreamHandlers& handlers,
                               std::stop_token stop, std::chrono::milliseconds idle) {
  WebSocketEnd end;
  WebSocketConfig config;
  if (auto trust = lcu_trust(settings, end.reason)) {
    config.trust = std::move(*trust);
  } else {
    return end;
  }
  config.port = info.port;
  config.authorization = authorization(info);
  config.idle = idle;
  std::vector<std::string> greeting;
  greeting.reserve(events.size());
  for (const std::string& e : events) greeting.push_back(wamp_subscription(e));
  WebSocketHandlers socket_handlers;
  socket_handlers.on_open = handlers.on_open;
  std::string previous;
  socket_handlers.on_message = [&](std::string_view message) {
    // Each event followed is a resource's state: the same message again says
    // nothing new, and a peer repeating one costs no parse.
    if (message == previous) return;
    previous.assign(message);
    if (auto event = parse_lcu_event(message); event && handlers.on_event) handlers.on_event(*event);
  };
  return run_websocket(config, greeting, socket_handlers, std::move(stop));
}

}  // namespace rookbook
