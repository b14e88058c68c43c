/*
 * Translates mode names into StreamMode values for the command line and builds the JSON text of a
 * phase event.
 */
#include "lcu_sim/stream_mode.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace standin {

// Matching is exact and case-sensitive; parse_options treats an empty result as a usage error.
std::optional<StreamMode> stream_mode(const std::string& name) {
  static const std::pair<const char*, StreamMode> kNames[] = {
      {"normal", StreamMode::kNormal},         {"flood", StreamMode::kFlood},
      {"flood-changing", StreamMode::kFloodChanging}, {"drop-after-upgrade", StreamMode::kDropAfterUpgrade},
      {"ping-flood", StreamMode::kPingFlood},  {"empty-fragments", StreamMode::kEmptyFragments},
      {"binary", StreamMode::kBinary}};
  for (const auto& [n, m] : kNames) {
    if (name == n) return m;
  }
  return std::nullopt;
}

// For "Lobby" the text is a three-element array: 8, the event name, and an object whose "data" is
// "Lobby".
std::string phase_event(const std::string& phase) {
  return nlohmann::json::array(
             {8, kPhaseEventName, {{"data", phase}, {"eventType", "Update"}, {"uri", "/lol-gameflow/v1/gameflow-phase"}}})
      .dump();
}

}  // namespace standin
