#include "lcu/profile.h"

#include <algorithm>

#include "lcu/profile_record.h"
#include "core/json_read.h"
#include "lcu/lcu_client.h"

namespace rookbook {
namespace {

std::string text_or_empty(const nlohmann::json& object, std::string_view key) {
  return std::string(json_text(object, key).value_or(""));
}

std::string summoner_name(const nlohmann::json& summoner) {
  std::string name;
  if (auto game_name = json_text(summoner, "gameName")) {
    name = *game_name;  // even when empty
  } else if (auto display_name = json_text(summoner, "displayName")) {
    name = *display_name;
  } else {
    name = "Unknown";
  }
  const std::string tag = text_or_empty(summoner, "tagLine");
  return tag.empty() ? name : name + "#" + tag;
}

// The player's id as the page and the group's server compare it: a UUID, or
// the client's longer base64url form. Anything else is no id ("").
std::string player_id(const nlohmann::json& summoner) {
  constexpr std::size_t kMaxPuuid = 128;
  const std::string_view id = json_text(summoner, "puuid").value_or("");
  const bool usable = id.size() <= kMaxPuuid && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
  return usable ? std::string(id) : std::string();
}

void read_ranked(const nlohmann::json& ranked, PlayerProfile& profile) {
  const nlohmann::json* queues = json_member(ranked, "queues");
  if (queues == nullptr || !queues->is_array()) return;
  for (const nlohmann::json& q : *queues) {
    const std::string tier = text_or_empty(q, "tier");
    if (tier.empty() || tier == "NONE") continue;
    RankedQueue entry{tier, text_or_empty(q, "division"), stat32(q, "leaguePoints"), stat32(q, "wins"),
                      stat32(q, "losses")};
    const std::string type = text_or_empty(q, "queueType");
    if (type == "RANKED_SOLO_5x5") {
      profile.ranked_solo = std::move(entry);
    } else if (type == "RANKED_FLEX_SR") {
      profile.ranked_flex = std::move(entry);
    }
  }
}

}  // namespace

CommandOutput get_profile(const CommandContext& context) {
  auto session = open_summoner_session(context.settings, context.stop);
  if (!session.ok()) return CommandOutput::failure(session.error_info());
  LcuClient& lcu = *session.value().client;
  const nlohmann::json& summoner = session.value().summoner;

  PlayerProfile profile;
  profile.summoner_name = summoner_name(summoner);
  profile.puuid = player_id(summoner);
  // The ranked standing is optional: any failure leaves both queues absent.
  if (const LcuReply ranked = lcu.get_json("/lol-ranked/v1/current-ranked-stats"); ranked.ok()) {
    read_ranked(*ranked.document, profile);
  }
  profile.summoner_level = stat32(summoner, "summonerLevel");
  profile.profile_icon_id = stat32(summoner, "profileIconId");
  return CommandOutput::success(to_json(profile));
}

}  // namespace rookbook
