/*
 * Turns a queue number into the text shown for it, from a fixed table searched in order, with the
 * game mode as the fallback.
 */
#include "matches/queue_label.h"

#include <array>
#include <utility>

namespace rookbook {

std::string queue_label(std::int32_t queue, std::string_view game_mode) {
  static constexpr std::array<std::pair<std::int32_t, std::string_view>, 16> kLabels{{
      {0, "Custom Game"},
      {400, "Normal Draft"},
      {420, "Ranked Solo/Duo"},
      {430, "Normal Blind"},
      {440, "Ranked Flex"},
      {450, "ARAM"},
      {490, "Quickplay"},
      {700, "Clash"},
      {900, "URF"},
      {1020, "One for All"},
      {1300, "Nexus Blitz"},
      {1400, "Ultimate Spellbook"},
      {1700, "Arena"},
      {1900, "Pick URF"},
      {2400, "Swarm (2400)"},
      {3270, "Swarm"},
  }};
  // A listed queue wins over the mode: 0 in PRACTICETOOL is still "Custom Game".
  for (const auto& [id, label] : kLabels) {
    if (id == queue) return std::string(label);
  }
  if (game_mode == "PRACTICETOOL") return "Practice Tool";
  return std::string(game_mode) + " (" + std::to_string(queue) + ")";
}

}  // namespace rookbook
