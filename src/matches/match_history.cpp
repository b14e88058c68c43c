#include "matches/match_history.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/fast_json.h"
#include "core/json_read.h"
#include "core/text.h"
#include "lcu/lcu_client.h"
#include "matches/errors.h"
#include "matches/participant.h"
#include "matches/queue_label.h"

namespace rookbook {
namespace {

bool text_equals(JsonElement object, std::string_view key, std::string_view value) {
  const auto t = json_text(object, key);
  return t && *t == value;
}

// The first of `keys` that is non-empty text.
std::optional<std::string_view> first_text(JsonElement object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (auto t = json_text(object, key); t && !t->empty()) return t;
  }
  return std::nullopt;
}

// The member when it is an array.
std::optional<simdjson::dom::array> array_member(JsonElement object, std::string_view key) {
  const auto v = json_member(object, key);
  return v ? json_array(*v) : std::nullopt;
}

// The member, or null when absent: a missing member reads as an empty one.
JsonElement member_or_null(JsonElement object, std::string_view key) {
  return json_member(object, key).value_or(json_null());
}

// participantId -> (display name, puuid) of one game document; a handful of
// entries, so a vector searched in order beats a hash map.
struct Identity {
  std::int64_t number;
  std::string name;
  std::string puuid;
};
using IdentityTable = std::vector<Identity>;

IdentityTable identity_table(JsonElement game) {
  IdentityTable table;
  const auto identities = array_member(game, "participantIdentities");
  if (!identities) return table;
  table.reserve(identities->size());
  for (const JsonElement identity : *identities) {
    const std::int64_t number = json_int(identity, "participantId", 0);
    const JsonElement player = member_or_null(identity, "player");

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

std::vector<ParticipantRecord> participants_of(JsonElement game) {
  std::vector<ParticipantRecord> out;
  const auto parts = array_member(game, "participants");
  if (!parts) return out;
  const IdentityTable identities = identity_table(game);
  out.reserve(parts->size());
  for (const JsonElement p : *parts) {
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

std::optional<JsonElement> find_player_participant(JsonElement entry, std::string_view player_account,
                                                   std::string_view player_puuid) {
  const auto parts = array_member(entry, "participants");
  if (!parts) return std::nullopt;
  if (parts->size() == 1) return parts->at(0).value_unsafe();

  if (const auto identities = array_member(entry, "participantIdentities")) {
    for (const JsonElement identity : *identities) {
      const JsonElement player = member_or_null(identity, "player");
      const bool matches = text_equals(player, "accountId", player_account) ||
                           text_equals(player, "puuid", player_puuid) ||
                           text_equals(player, "currentAccountId", player_account);
      if (!matches) continue;
      const auto id = json_member(identity, "participantId");
      const auto number = id ? json_int64(*id) : std::nullopt;
      if (!number) return std::nullopt;  // the game is skipped
      for (const JsonElement p : *parts) {
        const auto n = json_member(p, "participantId");
        if (n && json_int64(*n) == number) return p;
      }
    }
  }
  for (const JsonElement p : *parts) {
    if (text_equals(p, "puuid", player_puuid)) return p;
  }
  if (parts->size() == 0) return std::nullopt;
  return parts->at(0).value_unsafe();
}

std::vector<MatchRecord> build_match_records(simdjson::dom::array games, std::string_view player_account,
                                             std::string_view player_puuid, const DetailFetcher& fetch_detail) {
  std::vector<MatchRecord> matches;
  matches.reserve(games.size());
  for (const JsonElement entry : games) {
    const std::optional<JsonElement> found = find_player_participant(entry, player_account, player_puuid);
    if (!found) continue;
    const JsonElement listed = *found;

    const std::int32_t queue = low32(json_int(entry, "queueId", -1));
    const std::string game_mode(json_text(entry, "gameMode").value_or("UNKNOWN"));
    // The client files a Practice Tool session as a custom game: it is labelled
    // as what it is, so that it is neither listed nor uploaded with the group's.
    const bool practice = game_mode == kPracticeToolMode;
    const bool custom = !practice && (queue == 0 || text_equals(entry, "gameType", "CUSTOM_GAME"));
    const double seconds = static_cast<double>(json_int(entry, "gameDuration", 0));

    MatchRecord m;
    m.game_id = json_int(entry, "gameId", 0);
    m.game_mode = game_mode;
    m.game_type_label = custom ? "Custom Game" : practice ? "Practice Tool" : queue_label(queue, game_mode);
    m.duration_minutes = std::round(seconds / 60.0 * 10.0) / 10.0;  // half away from zero
    m.timestamp = json_int(entry, "gameCreation", 0);

    // Custom games carry every player only in their detail document.
    std::optional<JsonElement> detail;
    if (custom && m.game_id > 0) detail = fetch_detail(m.game_id);
    m.participants = participants_of(detail.value_or(entry));

    const ParticipantRecord* own = nullptr;
    for (const ParticipantRecord& r : m.participants) {
      if (r.puuid == player_puuid) {
        own = &r;
        break;
      }
    }
    if (own == nullptr) {
      const std::string_view listed_name = json_text(listed, "summonerName").value_or("");
      for (const ParticipantRecord& r : m.participants) {
        if (r.summoner_name == listed_name) {
          own = &r;
          break;
        }
      }
    }
    if (own != nullptr) {
      m.player = *own;
    } else {
      m.player = build_participant(listed, entry);
      m.player.rating = 5.0;  // the player was not among the participants
    }
    m.summoner_spells = {low32(json_int(listed, "spell1Id", 0)), low32(json_int(listed, "spell2Id", 0))};
    matches.push_back(std::move(m));
  }

  std::stable_sort(matches.begin(), matches.end(),
                   [](const MatchRecord& a, const MatchRecord& b) { return a.timestamp > b.timestamp; });
  return matches;
}

CommandOutput get_match_history(std::optional<std::int32_t> count, const CommandContext& context) {

  auto session = open_summoner_session(context.settings, context.stop);
  if (!session.ok()) return CommandOutput::failure(session.error_info());
  LcuClient& lcu = *session.value().client;
  const nlohmann::json& summoner = session.value().summoner;

  const auto puuid_text = json_text(summoner, "puuid");
  if (!puuid_text) return CommandOutput::failure(errors::kNoPuuid);
  const std::string player_puuid(*puuid_text);
  const std::string player_account = account_text(summoner);

  // The list stays while the games are read; each detail is read into the
  // buffers of the one before, and all of them into buffers kept from
  // earlier calls.
  const FastWorkspaceLease workspace = take_fast_workspace();
  FastParser& parser = workspace->parser;
  FastDocument& detail_document = workspace->documents[1];
  LcuElementReply list = lcu.get_document("/lol-match-history/v1/products/lol/" + encode_path_segment(player_puuid) +
                                              "/matches?begIndex=0&endIndex=" + std::to_string(count.value_or(200)),
                                          parser, workspace->documents[0]);
  if (!list.ok()) {
    return CommandOutput::failure(errors::request_failed(errors::kMatchListRequest, list.failure));
  }
  std::optional<simdjson::dom::array> games;
  if (const auto outer = json_member(*list.document, "games")) {
    const auto inner = json_member(*outer, "games");
    games = inner ? json_array(*inner) : std::nullopt;
    if (!games) games = json_array(*outer);
  }
  if (!games) return CommandOutput::failure(errors::kNoMatchData);

  const std::vector<MatchRecord> matches =
      build_match_records(*games, player_account, player_puuid, [&](std::int64_t game_id) {
        return lcu.get_document("/lol-match-history/v1/games/" + std::to_string(game_id), parser, detail_document)
            .document;
      });
  return CommandOutput::success(to_json(matches));
}

}  // namespace rookbook
