#include "lcu_sim/control.h"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "lcu_sim/routes.h"

namespace standin {

void add_control_paths(httplib::Server& server, Credentials& credentials, Games& games, Front& front) {
  // Served at /lol-gameflow/v1/gameflow-phase and published as an event.
  auto set_phase = [&games, &front](const std::string& next) {
    games.set_phase(next);
    front.publish(kPhaseEventName, phase_event(next));
  };
  auto control = [&](const char* path, std::function<void(const httplib::Request&, httplib::Response&)> act) {
    server.Post(path, [&credentials, act](const httplib::Request& req, httplib::Response& res) {
      if (authorized(credentials, req, res)) act(req, res);
    });
  };
  control("/_test/phase", [=](const httplib::Request& req, httplib::Response&) { set_phase(req.body); });
  control("/_test/end-game", [=, &games](const httplib::Request& req, httplib::Response&) {
    const auto how = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    const int delay = how.is_object() ? how.value("delay_ms", 0) : 0;
    set_phase("WaitingForStats");
    // With a delay, the record reaches the history that long after
    // "EndOfGame", as the real client's may.
    if (delay > 0) set_phase("EndOfGame");
    // Detached: the stand-in ends with _Exit, never waiting for it.
    std::thread([=, &games] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      games.end_game();
      if (delay == 0) set_phase("EndOfGame");
    }).detach();
  });
  control("/_test/publish",
          [&front](const httplib::Request& req, httplib::Response&) { front.publish_raw(req.body); });
  control("/_test/drop-stream", [&front](const httplib::Request&, httplib::Response&) { front.drop_streams(); });
  control("/_test/refuse-upgrade",
          [&front](const httplib::Request& req, httplib::Response&) { front.refuse_upgrades(req.body == "true"); });
  control("/_test/stream-mode", [&front](const httplib::Request& req, httplib::Response& res) {
    const auto mode = stream_mode(req.body);
    if (!mode) return error_json(res, 400, "BAD_MODE", "unknown stream mode");
    front.set_mode(*mode);
  });
  control("/_test/silent",
          [&front](const httplib::Request& req, httplib::Response&) { front.go_silent(req.body == "true"); });
}

}  // namespace standin
