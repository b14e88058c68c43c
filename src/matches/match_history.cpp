#include "matches/match_history.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/json_read.h"
#include "core/text.h"
#include "lcu/lcu_client.h"
#include "matches/participant.h"
#include "matches/queue_label.h"

namespace rookbook {
namespace {

// The member as a JSON integer within the signed 64-bit range; nothing when absent or not one.
std::optional<std::int64_t> exact_int64(const nlohmann::json* v) {
  return v != nullptr ? json_int64(*v) : std::nullopt;
}

bool text_equals(const nlohmann::json& object, std::string_view key, std::string_view value) {
  const auto t = json_text(object, key);
  return t && *t == value;
}

// The first of `keys` that is non-empty text.
std::optional<std::string_view> first_text(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (auto t = json_text(object, key); t && !t->empty()) return t;
  }
  return std::nullopt;
}

// participantId -> (display name, puuid) of one game document; a handful of
// entries, so a vector searched in order beats a hash map.
struct Identity {
  std::int64_t number;
  std::string name;
  std::string puuid;
};
using IdentityTable = std::vector<Identity>;

IdentityTable identity_table(const nlohmann::json& game) {
  IdentityTable table;
  const nlohmann::json* identities = json_member(game, "participantIdentities");
  if (identities == nullptr || !identities->is_array()) return table;
  for (const nlohmann::json& identity : *identities) {
    const std::int64_t number = json_int(identity, "participantId", 0);
    static const nlohmann::json kNone;
    const nlohmann::json* player_member = json_member(identity, "player");
    const nlohmann::json& player = player_member != nullptr ? *player_member : kNone;

    const auto name = first_text(player, {"summonerName", "gameName", "displayName", "riotIdGameName"});
    const auto tag = first_text(player, {"tagLine", "riotIdTagline"});
    std::string display;
    if (name && tag) {
      display = std::string(*name) + "#" + std::string(*tag);
    } else if (name) {
      display = *name;
    } else if (tag) {
      display = "Player#" + std::string(*tag);
    } else {
      display = "Unknown";
    }
    std::string puuid;
    if (auto p = json_text(player, "puuid")) {
      puuid = *p;
    } else if (auto platform = json_text(player, "currentPlatformId")) {
      puuid = *platform;
    }

    auto same = std::find_if(table.begin(), table.end(), [&](const Identity& i) { return i.number == number; });
    if (same != table.end()) {
      same->name = std::move(display);
      same->puuid = std::move(puuid);
    } else {
      table.push_back({number, std::move(display), std::move(puuid)});
    }
  }
  return table;
}

std::vector<ParticipantRecord> participants_of(const nlohmann::json& game) {
  std::vector<ParticipantRecord> out;
  const nlohmann::json* parts = json_member(game, "participants");
  if (parts == nullptr || !parts->is_array()) return out;
  const IdentityTable identities = identity_table(game);
  out.reserve(parts->size());
  for (const nlohmann::json& p : *parts) {
    const std::int64_t number = json_int(p, "participantId", 0);
    ParticipantRecord r = build_participant(p, game);
    auto known = std::find_if(identities.begin(), identities.end(),
                              [&](const Identity& i) { return i.number == number; });
    if (known != identities.end()) {
      r.summoner_name = known->name;
      r.puuid = known->puuid;
    } else {
      if (auto name = json_text(p, "summonerName")) {
        r.summoner_name = *name;
      } else if (auto puuid = json_text(p, "puuid")) {
        r.summoner_name = *puuid;
      } else {
        r.summoner_name = "Unknown";
      }
      r.puuid = json_text(p, "puuid").value_or("");
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The player's account number in decimal when it is a non-negative integer.
std::string account_text(const nlohmann::json& summoner) {
  const nlohmann::json* id = json_member(summoner, "accountId");
  if (id == nullptr) return {};
  if (id->is_number_unsigned()) return std::to_string(id->get<std::uint64_t>());
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) return std::to_string(id->get<std::int64_t>());
  return {};
}

}  // namespace

const nlohmann::json* find_player_participant(const nlohmann::json& entry, std::string_view player_account,
                                              std::string_view player_puuid) {
  const nlohmann::json* parts = json_member(entry, "participants");
  if (parts == nullptr || !parts->is_array()) return nullptr;
  if (parts->size() == 1) return &(*parts)[0];

  if (const nlohmann::json* identities = json_member(entry, "participantIdentities");
      identities != nullptr && identities->is_array()) {
    for (const nlohmann::json& identity : *identities) {
      static const nlohmann::json kNone;
      const nlohmann::json* player_member = json_member(identity, "player");
      const nlohmann::json& player = player_member != nullptr ? *player_member : kNone;
      const bool matches = text_equals(player, "accountId", player_account) ||
                           text_equals(player, "puuid", player_puuid) ||
                           text_equals(player, "currentAccountId", player_account);
      if (!matches) continue;
      const auto number = exact_int64(json_member(identity, "participantId"));
      if (!number) return nullptr;  // the game is skipped
      for (const nlohmann::json& p : *parts) {
        if (exact_int64(json_member(p, "participantId")) == number) return &p;
      }
    }
  }
  for (const nlohmann::json& p : *parts) {
    if (text_equals(p, "puuid", player_puuid)) return &p;
  }
  return parts->empty() ? nullptr : &(*parts)[0];
}

std::vector<MatchRecord> build_match_records(const nlohmann::json& games, std::string_view player_account,
                                             std::string_view player_puuid, const DetailFetcher& fetch_detail) {
  std::vector<MatchRecord> matches;
  matches.reserve(games.size());
  for (const nlohmann::json& entry : games) {
    const nlohmann::json* listed = find_player_participant(entry, player_account, player_puuid);
    if (listed == nullptr) continue;

    const std::int32_t queue = low32(json_int(entry, "queueId", -1));
    const std::string game_mode(json_text(entry, "gameMode").value_or("UNKNOWN"));
    const bool custom = queue == 0 || text_equals(entry, "gameType", "CUSTOM_GAME");
    const double seconds = static_cast<double>(json_int(entry, "gameDuration", 0));

    MatchRecord m;
    m.game_id = json_int(entry, "gameId", 0);
    m.game_mode = game_mode;
    m.game_type_label = custom ? "Custom Game" : queue_label(queue, game_mode);
    m.duration_minutes = std::round(seconds / 60.0 * 10.0) / 10.0;  // half away from zero
    m.timestamp = json_int(entry, "gameCreation", 0);

    // Custom games carry every player only in their detail document.
    std::optional<nlohmann::json> detail;
    if (custom && m.game_id > 0) detail = fetch_detail(m.game_id);
    const nlohmann::json& game = detail ? *detail : entry;
    m.participants = participants_of(game);

    const ParticipantRecord* own = nullptr;
    for (const ParticipantRecord& r : m.participants) {
      if (r.puuid == player_puuid) {
        own = &r;
        break;
      }
    }
    if (own == nullptr) {
      const std::string listed_name(json_text(*listed, "summonerName").value_or(""));
      for (const ParticipantRecord& r : m.participants) {
        if (r.summoner_name == listed_name) {
          own = &r;
          break;
        }
      }
    }
    ParticipantRecord rebuilt;
    if (own == nullptr) {
      rebuilt = build_participant(*listed, entry);
      own = &rebuilt;
      m.rating = 5.0;  // the player was not among the participants
    } else {
      m.rating = own->rating;
    }

    m.champion = own->champion;
    m.champion_id = own->champion_id;
    m.win = own->win;
    m.kills = own->kills;
    m.deaths = own->deaths;
    m.assists = own->assists;
    m.cs = own->cs;
    m.gold = own->gold;
    m.damage = own->damage;
    m.damage_taken = own->damage_taken;
    m.cc_score = own->cc_score;
    m.vision_score = own->vision_score;
    m.kda = own->kda;
    m.items = own->items;
    m.level = own->level;
    m.summoner_spells = {low32(json_int(*listed, "spell1Id", 0)), low32(json_int(*listed, "spell2Id", 0))};
    matches.push_back(std::move(m));
  }

  std::stable_sort(matches.begin(), matches.end(),
                   [](const MatchRecord& a, const MatchRecord& b) { return a.timestamp > b.timestamp; });
  return matches;
}

CommandOutput get_match_history(const Args& args, const CommandContext& context) {
  const std::int32_t count = args.int32("count").value_or(200);

  auto session = open_summoner_session(context.settings, context.stop);
  if (!session.ok()) return CommandOutput::failure(session.error());
  LcuClient& lcu = *session.value().client;
  const nlohmann::json& summoner = session.value().summoner;

  const auto puuid_text = json_text(summoner, "puuid");
  if (!puuid_text) return CommandOutput::failure(std::string(errors::kNoPuuid));
  const std::string player_puuid(*puuid_text);
  const std::string player_account = account_text(summoner);

  LcuReply list = lcu.get_json("/lol-match-history/v1/products/lol/" + encode_path_segment(player_puuid) +
                               "/matches?begIndex=0&endIndex=" + std::to_string(count));
  if (!list.ok()) {
    return CommandOutput::failure(errors::request_failed(errors::kMatchListRequest, list.failure));
  }
  const nlohmann::json* games = nullptr;
  if (const nlohmann::json* outer = json_member(*list.document, "games")) {
    const nlohmann::json* inner = json_member(*outer, "games");
    if (inner != nullptr && inner->is_array()) {
      games = inner;
    } else if (outer->is_array()) {
      games = outer;
    }
  }
  if (games == nullptr) return CommandOutput::failure(std::string(errors::kNoMatchData));

  const std::vector<MatchRecord> matches =
      build_match_records(*games, player_account, player_puuid, [&](std::int64_t game_id) {
        LcuReply reply = lcu.get_json("/lol-match-history/v1/games/" + std::to_string(game_id));
        return reply.ok() ? std::move(reply.document) : std::nullopt;
      });
  return CommandOutput::success(to_json(matches));
}

}  // namespace rookbook
