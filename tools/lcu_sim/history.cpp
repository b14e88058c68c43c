/*
 * Builds match list entries and custom-game detail documents from one random engine with a fixed
 * seed. generate_history settles what a whole game shares, such as queue, length and winning side,
 * then has participant assemble each player's part from stats_for and timeline_for, while identity
 * and team fill in the rest without drawing. The engine is passed by reference through all the
 * drawing helpers, so the order of draws is part of the result: adding, removing or moving one
 * changes the values that come after it.
 */
#include "lcu_sim/history.h"

#include <array>
#include <random>

namespace standin {
namespace {

using oj = nlohmann::ordered_json;

// Who a participant is, kept apart from how they played; the two are joined in a document by
// participantId.
struct Player {
  std::string game_name;
  std::string tag;
  std::string puuid;
  long long account_id;
  int icon;
};

const std::array<const char*, 24> kChampions{
    "Ahri", "Garen", "Jinx", "LeeSin", "Lux", "Thresh", "Yasuo", "Zed", "Ezreal", "Leona", "Darius", "Akali",
    "Caitlyn", "Orianna", "Sett", "Vi", "Nami", "MissFortune", "Malphite", "Kaisa", "Viego", "Seraphine",
    "Rell", "Jhin"};
// participant picks an index with r(0, 23), so that bound must follow the length of this table.
const std::array<int, 24> kChampionIds{103, 86, 222, 64, 99, 412, 157, 238, 81, 89, 122, 84,
                                       51,  61, 875, 254, 267, 21, 54, 145, 234, 147, 526, 202};
// stats_for picks an index with r(0, 15), so the bound there must change with this table.
const std::array<int, 16> kItems{3078, 6672, 3340, 3006, 3020, 3111, 3047, 6653, 3157, 3089, 3031, 3036, 3153, 3071,
                                 2003, 3364};
// Nine names, which with the summoner fill the ten slots of a custom game; the order vector in
// generate_history counts on exactly nine.
const std::array<const char*, 9> kFriends{"Brambleguard", "Quietstorm", "Velvet Fang", "Kestrel", "Moonwright",
                                          "Ironbark",     "Saffron",    "Tidecaller",  "Ashgrove"};

oj stats_for(std::mt19937& rng, int participant_id, bool win, int minutes, bool arena) {
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int kills = r(0, 18), deaths = r(0, 12), assists = r(0, 25);
  // Drawn once and split below into magic (a half), physical (a third) and true damage (the
  // remainder), so that the parts add up to the total despite integer division: 10001 gives 5000,
  // 3333 and 1668.
  const int damage = r(4000, 48000);
  oj s;
  s["assists"] = assists;
  s["causedEarlySurrender"] = false;
  // Grows with the game's length up to the cap: 30 minutes give 16 plus 0 to 3, so a draw of 3
  // makes 19 and is cut to 18.
  s["champLevel"] = std::min(18, 6 + minutes / 3 + r(0, 3));
  s["combatPlayerScore"] = 0;
  s["damageDealtToObjectives"] = r(0, 30000);
  s["damageDealtToTurrets"] = r(0, 12000);
  s["damageSelfMitigated"] = r(2000, 60000);
  s["deaths"] = deaths;
  s["doubleKills"] = r(0, 3);
  s["earlySurrenderAccomplice"] = false;
  s["firstBloodAssist"] = false;
  // True for one value in ten; the other comparisons of a draw with 0 set their odds by the range
  // in the same way.
  s["firstBloodKill"] = r(0, 9) == 0;
  s["firstInhibitorAssist"] = false;
  s["firstInhibitorKill"] = false;
  s["firstTowerAssist"] = false;
  s["firstTowerKill"] = false;
  s["gameEndedInEarlySurrender"] = false;
  s["gameEndedInSurrender"] = r(0, 4) == 0;
  s["goldEarned"] = r(6000, 22000);
  s["goldSpent"] = r(5000, 21000);
  s["inhibitorKills"] = r(0, 2);
  // About one slot in four is empty, written as 0. The item is drawn only for a filled slot, so
  // the number of draws varies from player to player.
  for (int i = 0; i <= 6; ++i) s["item" + std::to_string(i)] = r(0, 3) == 0 ? 0 : kItems[r(0, 15)];
  s["killingSprees"] = r(0, 4);
  s["kills"] = kills;
  s["largestCriticalStrike"] = r(0, 1200);
  s["largestKillingSpree"] = r(0, 8);
  s["largestMultiKill"] = r(0, 3);
  s["longestTimeSpentLiving"] = r(60, 1400);
  s["magicDamageDealt"] = r(1000, 90000);
  s["magicDamageDealtToChampions"] = damage / 2;
  s["magicalDamageTaken"] = r(1000, 20000);
  s["neutralMinionsKilled"] = r(0, 120);
  s["participantId"] = participant_id;
  s["pentaKills"] = 0;
  for (int i = 0; i <= 5; ++i) {
    s["perk" + std::to_string(i)] = 8000 + r(0, 450);
    s["perk" + std::to_string(i) + "Var1"] = r(0, 2000);
    s["perk" + std::to_string(i) + "Var2"] = r(0, 100);
    s["perk" + std::to_string(i) + "Var3"] = 0;
  }
  s["perkPrimaryStyle"] = 8000 + 100 * r(0, 4);
  s["perkSubStyle"] = 8000 + 100 * r(0, 4);
  s["physicalDamageDealt"] = r(1000, 120000);
  s["physicalDamageDealtToChampions"] = damage / 3;
  s["physicalDamageTaken"] = r(1000, 25000);
  // These keys exist only in arena games, and their draws are made only there; the last two
  // augments are always 0.
  if (arena) {
    for (int i = 1; i <= 6; ++i) s["playerAugment" + std::to_string(i)] = i <= 4 ? r(1, 250) : 0;
    s["subteamPlacement"] = r(1, 8);
  }
  s["playerScore0"] = 0;
  s["playerScore1"] = 0;
  s["quadraKills"] = r(0, 20) == 0 ? 1 : 0;
  s["sightWardsBoughtInGame"] = 0;
  s["teamEarlySurrendered"] = false;
  s["timeCCingOthers"] = r(0, 90);
  s["totalDamageDealt"] = r(20000, 250000);
  s["totalDamageDealtToChampions"] = damage;
  s["totalDamageTaken"] = r(5000, 45000);
  s["totalHeal"] = r(500, 20000);
  s["totalMinionsKilled"] = r(10, 260);
  s["totalPlayerScore"] = 0;
  s["totalScoreRank"] = 0;
  s["totalTimeCrowdControlDealt"] = r(0, 900);
  s["totalUnitsHealed"] = r(1, 6);
  s["tripleKills"] = r(0, 10) == 0 ? 1 : 0;
  s["trueDamageDealt"] = r(0, 20000);
  s["trueDamageDealtToChampions"] = damage - damage / 2 - damage / 3;
  s["trueDamageTaken"] = r(0, 3000);
  s["turretKills"] = r(0, 4);
  s["unrealKills"] = 0;
  s["visionScore"] = r(5, 80);
  s["visionWardsBoughtInGame"] = r(0, 8);
  s["wardsKilled"] = r(0, 12);
  s["wardsPlaced"] = r(0, 30);
  s["win"] = win;
  return s;
}

oj timeline_for(std::mt19937& rng, int participant_id) {
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  oj t;
  for (const char* key : {"creepsPerMinDeltas", "csDiffPerMinDeltas", "damageTakenDiffPerMinDeltas",
                          "damageTakenPerMinDeltas", "goldPerMinDeltas", "xpDiffPerMinDeltas", "xpPerMinDeltas"}) {
    // Whole tenths are drawn and divided, so 437 becomes 43.7. The nested braces become a JSON
    // object because each inner pair starts with a string.
    t[key] = {{"0-10", r(0, 900) / 10.0}, {"10-20", r(0, 900) / 10.0}};
  }
  t["lane"] = std::array<const char*, 4>{"TOP", "JUNGLE", "MIDDLE", "BOTTOM"}[r(0, 3)];
  t["participantId"] = participant_id;
  t["role"] = std::array<const char*, 4>{"SOLO", "NONE", "DUO_CARRY", "DUO_SUPPORT"}[r(0, 3)];
  return t;
}

// The same id goes into the participant, its stats and its timeline, and must match the one given
// to identity for the same slot.
oj participant(std::mt19937& rng, int id, int team, bool win, int minutes, bool arena) {
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int c = r(0, 23);
  oj p;
  p["championId"] = kChampionIds[c];
  p["highestAchievedSeasonTier"] = "GOLD";
  p["participantId"] = id;
  p["spell1Id"] = 4;
  p["spell2Id"] = std::array<int, 4>{14, 12, 7, 11}[r(0, 3)];
  p["stats"] = stats_for(rng, id, win, minutes, arena);
  p["teamId"] = team;
  p["timeline"] = timeline_for(rng, id);
  return p;
}

oj identity(const Player& pl, int id) {
  oj player;
  player["accountId"] = pl.account_id;
  player["currentAccountId"] = pl.account_id;
  player["currentPlatformId"] = "EUW1";
  player["gameName"] = pl.game_name;
  player["matchHistoryUri"] = "/v1/stats/player_history/EUW1/" + std::to_string(pl.account_id);
  player["platformId"] = "EUW1";
  player["profileIcon"] = pl.icon;
  player["puuid"] = pl.puuid;
  // Derived from the account id so that it is stable for a player: 3000000 gives 3001000.
  player["summonerId"] = pl.account_id + 1000;
  player["summonerName"] = "";
  player["tagLine"] = pl.tag;
  return {{"participantId", id}, {"player", player}};
}

// Everything follows from win, so the two teams of a game must be given opposite values. The
// result is the text "Win" or "Fail" here, unlike the boolean in a participant's stats.
oj team(int id, bool win) {
  return {{"bans", oj::array()}, {"baronKills", win ? 1 : 0}, {"dominionVictoryScore", 0}, {"dragonKills", win ? 3 : 1},
          {"firstBaron", win}, {"firstBlood", win}, {"firstDragon", win}, {"firstInhibitor", win},
          {"firstTower", win}, {"inhibitorKills", win ? 2 : 0}, {"riftHeraldKills", 1}, {"teamId", id},
          {"towerKills", win ? 9 : 3}, {"vilemawKills", 0}, {"win", win ? "Win" : "Fail"}};
}

}  // namespace

GeneratedHistory generate_history(const nlohmann::json& summoner, int games, int custom, long long now_ms) {
  std::mt19937 rng(20261216);
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  std::vector<Player> players;
  // The summoner must be at index 0, where the own slot looks for it. Missing keys fall back to
  // the defaults, but value throws if summoner is not an object or a key holds an incompatible
  // type.
  players.push_back({summoner.value("gameName", std::string("Player")), summoner.value("tagLine", std::string("EUW")),
                     summoner.value("puuid", std::string()), summoner.value("accountId", 1LL), 5367});
  for (std::size_t i = 0; i < kFriends.size(); ++i) {
    char puuid[64];
    // The index makes each puuid distinct and the same on every run. The text is 36 characters
    // long, well within the buffer.
    std::snprintf(puuid, sizeof puuid, "0b5e%04zx-7c2d-4e1a-9f3b-%012zx", i, 0x5a17c0de00 + i);
    players.push_back({kFriends[i], "EUW", puuid, 3000000LL + static_cast<long long>(i) * 7919, 4000 + static_cast<int>(i)});
  }

  GeneratedHistory out;
  out.list_games = oj::array();
  // The longest game drawn below lasts 2400 seconds, which is 40 minutes, so even the newest one
  // has ended by now_ms.
  long long created = now_ms - 40 * 60 * 1000;
  // With 10 games of which 3 are custom, i = 3, 6 and 9 are the custom ones. When games is 0 or
  // less the loop never runs, so the division by it is not reached and the result is empty.
  for (int i = 0; i < games; ++i) {
    // Custom games spread through the list: every game whose share crosses a whole step.
    const bool is_custom = custom > 0 && (i * custom) / games != ((i + 1) * custom) / games;
    const int queue = is_custom ? 0 : std::array<int, 6>{420, 440, 450, 400, 1700, 430}[r(0, 5)];
    const bool arena = queue == 1700;
    // Ids fall as the games get older, the third being 7399999726. Games::end_game numbers its
    // games from 1000 above the first, so the two ranges do not meet.
    const long long game_id = 7400000000LL - i * 137;
    const int seconds = arena ? r(900, 1500) : r(900, 2400);
    const int minutes = seconds / 60;
    // One draw decides the game, and each player's and team's result is derived from it, so they
    // cannot contradict each other.
    const bool blue_won = r(0, 1) == 0;
    const char* mode = arena ? "CHERRY" : queue == 450 ? "ARAM" : "CLASSIC";

    oj game;
    game["gameCreation"] = created;
    game["gameCreationDate"] = "";
    game["gameDuration"] = seconds;
    game["gameId"] = game_id;
    game["gameMode"] = mode;
    game["gameType"] = is_custom ? "CUSTOM_GAME" : "MATCHED_GAME";
    game["gameVersion"] = "14.24.636.3215";
    game["mapId"] = arena ? 30 : queue == 450 ? 12 : 11;
    game["platformId"] = "EUW1";
    game["queueId"] = queue;
    game["seasonId"] = 14;

    // The list carries only the signed-in player; a custom game's detail carries all ten.
    const int own_slot = r(1, 10);
    const int own_team = own_slot <= 5 ? 100 : 200;
    // Slot 7 is on team 200; if blue lost, both sides of the comparison are false and the player
    // has won.
    const bool own_win = (own_team == 100) == blue_won;
    // Made once and reused in the detail, so that both documents show the same figures for the
    // player.
    oj own = participant(rng, own_slot, own_team, own_win, minutes, arena);
    game["participantIdentities"] = oj::array({identity(players[0], own_slot)});
    game["participants"] = oj::array({own});
    game["teams"] = oj::array();
    out.list_games.push_back(game);

    if (is_custom) {
      oj detail = game;
      detail["participantIdentities"] = oj::array();
      detail["participants"] = oj::array();
      // Indexes into players, without 0 because the summoner has a slot already. Shuffling changes
      // which friend sits where from game to game.
      std::vector<int> order{1, 2, 3, 4, 5, 6, 7, 8, 9};
      std::shuffle(order.begin(), order.end(), rng);
      int friend_index = 0;
      for (int slot = 1; slot <= 10; ++slot) {
        const int team_id = slot <= 5 ? 100 : 200;
        const bool win = (team_id == 100) == blue_won;
        // friend_index advances only on the nine slots that are not the player's own, so each
        // friend appears once and order is never overrun.
        const Player& pl = slot == own_slot ? players[0] : players[static_cast<std::size_t>(order[friend_index++])];
        detail["participantIdentities"].push_back(identity(pl, slot));
        // Arena is false here because a custom game has queue 0.
        detail["participants"].push_back(slot == own_slot ? own : participant(rng, slot, team_id, win, minutes, false));
      }
      detail["teams"] = oj::array({team(100, blue_won), team(200, !blue_won)});
      out.details[game_id] = detail.dump();
    }
    // Moves back 35 to 400 minutes, which keeps the list newest first.
    created -= static_cast<long long>(r(35, 400)) * 60 * 1000;
  }
  return out;
}

}  // namespace standin
