/*
 * Registers POST handlers that run only after the credential check and then act on the games, the
 * event streams or both. A phase is stored in Games before Front publishes it, so a client that
 * asks for it on hearing the event finds it already changed. Ending a game finishes on its own
 * thread, after the handler may have returned. The handlers keep references to the credentials,
 * games and front, which must outlive the server.
 */
#include "lcu_sim/control.h"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/service.h"
#include "lcu_sim/routes.h"

namespace standin {
namespace {

// An event as the client sends it: [8, NAME, {"data", "eventType", "uri"}].
std::string update_event(const char* name, const char* uri, const nlohmann::json& data) {
  // The inner list becomes a JSON object because each of its elements is a pair starting with a
  // string.
  return nlohmann::json::array({8, name, {{"data", data}, {"eventType", "Update"}, {"uri", uri}}}).dump();
}

// The name serves twice, as the topic Front matches against subscriptions and as the second
// element of the message, so both uses must get the same constant.
constexpr const char* kSummonerEventName = "OnJsonApiEvent_lol-summoner_v1_current-summoner";
constexpr const char* kSessionEventName = "OnJsonApiEvent_lol-login_v1_session";

// The player signs in: the client publishes its summoner and its login
// session, as the real one does once the player is known.
void sign_in(Games& games, Front& front) {
  games.set_signed_in(true);
  const auto text = read_file(games.scenario() / "current-summoner.json");
  nlohmann::json summoner = nlohmann::json::parse(text.value_or("{}"), nullptr, false);
  // value() throws on anything but an object, so a missing or malformed file is replaced by an
  // empty one. Sign-in then still publishes, with zero ids and an empty puuid.
  if (!summoner.is_object()) summoner = nlohmann::json::object();
  const nlohmann::json session{{"accountId", summoner.value("accountId", 0)},
                               {"connected", true},
                               {"error", nullptr},
                               {"isInLoginQueue", false},
                               {"isNewPlayer", false},
                               {"puuid", summoner.value("puuid", "")},
                               {"state", "SUCCEEDED"},
                               {"summonerId", summoner.value("summonerId", 0)}};
  // Front queues messages in order, so a stream subscribed to both gets the summoner before the
  // session.
  front.publish(kSummonerEventName, update_event(kSummonerEventName, "/lol-summoner/v1/current-summoner", summoner));
  front.publish(kSessionEventName, update_event(kSessionEventName, "/lol-login/v1/session", session));
}

}  // namespace

void add_control_paths(httplib::Server& server, Credentials& credentials, Games& games, Front& front) {
  // Served at /lol-gameflow/v1/gameflow-phase and published as an event.
  auto set_phase = [&games, &front](const std::string& next) {
    games.set_phase(next);
    front.publish(kPhaseEventName, phase_event(next));
  };
  auto control = [&](const char* path, std::function<void(const httplib::Request&, httplib::Response&)> act) {
    // act is copied into the handler because the parameter is gone by the time a request arrives.
    server.Post(path, [&credentials, act](const httplib::Request& req, httplib::Response& res) {
      if (authorized(credentials, req, res)) act(req, res);
    });
  };
  control("/_test/phase", [=](const httplib::Request& req, httplib::Response&) { set_phase(req.body); });
  control("/_test/end-game", [=, &games](const httplib::Request& req, httplib::Response&) {
    const auto how = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    // An empty body, malformed JSON or a non-object all mean no delay.
    const int delay = how.is_object() ? how.value("delay_ms", 0) : 0;
    // With delay 0 the order is WaitingForStats, end_game, EndOfGame. With 500 it is
    // WaitingForStats, EndOfGame at once, then end_game 500 ms later.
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
  control("/_test/sign-in", [&games, &front](const httplib::Request&, httplib::Response&) { sign_in(games, front); });
  // The body goes out unchanged to every open stream, whatever it subscribed to.
  control("/_test/publish",
          [&front](const httplib::Request& req, httplib::Response&) { front.publish_raw(req.body); });
  control("/_test/drop-stream", [&front](const httplib::Request&, httplib::Response&) { front.drop_streams(); });
  // Only the exact body "true" turns this on; anything else, even an empty body, turns it off. The
  // silent path reads its body the same way.
  control("/_test/refuse-upgrade",
          [&front](const httplib::Request& req, httplib::Response&) { front.refuse_upgrades(req.body == "true"); });
  control("/_test/stream-mode", [&front](const httplib::Request& req, httplib::Response& res) {
    const auto mode = stream_mode(req.body);
    // Returning here leaves the current mode in force.
    if (!mode) return error_json(res, 400, "BAD_MODE", "unknown stream mode");
    front.set_mode(*mode);
  });
  control("/_test/silent",
          [&front](const httplib::Request& req, httplib::Response&) { front.go_silent(req.body == "true"); });
}

}  // namespace standin
