/*
 * Builds one JSON text in a single pass: board_document filters and sorts the games, finds where
 * the last session begins, then hands one JsonWriter to the helpers, which append to the same
 * string. The leaderboard half comes from parsing the text of statistics_document, while the
 * session half is computed here from the games themselves. Because the writer streams, the order
 * of the calls is the order of the members, and each begin needs its matching end.
 */
#include "server/board.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/json_writer.h"

namespace rookbook::server {
namespace {

// One decimal, with halves going away from zero: 7.25 becomes 7.3.
double round1(double v) { return std::round(v * 10.0) / 10.0; }

// Without a "#", find gives npos and substr keeps the whole name; "Ana#EUW" gives "Ana". The
// result is a view into the argument's text, so that text must outlive it.
std::string_view base_name(std::string_view summoner_name) {
  return summoner_name.substr(0, summoner_name.find('#'));
}

// The duration is rounded to the nearest millisecond: 32.5 minutes add 1950000 to the start.
std::int64_t end_of(const Game& g) {
  return g.timestamp + static_cast<std::int64_t>(std::llround(g.duration_minutes * 60000.0));
}

// The leaderboard: each player of the statistics document, only the members
// the page shows.
void write_players(JsonWriter& w, const std::vector<Game>& games, CountRule rule, int min_games) {
  // The text is parsed back into a tree, and at() and get() throw when a member is missing or has
  // another type, so a change to the statistics document's member names must be made here too.
  const nlohmann::json stats = nlohmann::json::parse(statistics_document(games, rule, min_games));
  const nlohmann::json& players = stats.at("players");
  w.key(JsonName("players"));
  w.begin_array();
  std::size_t shown = 0;
  for (const nlohmann::json& p : players) {
    // The test comes before the increment, so shown ends as the number written and cannot pass
    // players.size(): with 130 players, 100 are written and 30 are left off.
    if (shown == kBoardPlayers) break;
    ++shown;
    w.begin_object();
    w.field(JsonName("name"), p.at("name").get<std::string>());
    w.field(JsonName("rating"), p.at("avg_rating").get<double>());
    w.field(JsonName("games"), p.at("games").get<std::int32_t>());
    w.field(JsonName("wins"), p.at("wins").get<std::int32_t>());
    w.field(JsonName("win_rate"), p.at("win_rate").get<double>());
    w.field(JsonName("mvps"), p.at("mvps").get<std::int32_t>());
    w.end_object();
  }
  w.end_array();
  w.field(JsonName("players_left_off"), static_cast<std::int64_t>(players.size() - shown));
  // Those not ranked yet, the nearest first, as many as the board's players.
  const nlohmann::json& provisional = stats.at("provisional");
  w.key(JsonName("provisional"));
  w.begin_array();
  for (std::size_t i = 0; i < provisional.size() && i < kBoardPlayers; ++i) {
    const nlohmann::json& p = provisional[i];
    w.begin_object();
    w.field(JsonName("name"), p.at("name").get<std::string>());
    w.field(JsonName("games"), p.at("games").get<std::int32_t>());
    w.field(JsonName("needed"), p.at("games_needed").get<std::int32_t>());
    w.end_object();
  }
  w.end_array();
  w.field(JsonName("min_games"), static_cast<std::int32_t>(min_games));
  w.field(JsonName("total_games"), stats.at("total_games").get<std::int64_t>());
}

// ratings runs parallel to g.participants, and mvp is an index into that same list. The loop
// therefore walks all participants and skips the other team, instead of indexing within the team.
void write_team(JsonWriter& w, const Game& g, std::int32_t team, const std::vector<double>& ratings, int mvp) {
  w.begin_object();
  w.field(JsonName("team"), team);
  bool won = false;
  // One winning participant is enough to mark the team as won. A team without participants is
  // still written, with won false and an empty list.
  for (const ParticipantRecord& p : g.participants) won = won || (p.team_id == team && p.win);
  w.field(JsonName("won"), won);
  w.key(JsonName("players"));
  w.begin_array();
  for (std::size_t i = 0; i < g.participants.size(); ++i) {
    const ParticipantRecord& p = g.participants[i];
    if (p.team_id != team) continue;
    w.begin_object();
    w.field(JsonName("name"), base_name(p.summoner_name));
    w.field(JsonName("champion"), p.champion);
    w.field(JsonName("kills"), p.kills);
    w.field(JsonName("deaths"), p.deaths);
    w.field(JsonName("assists"), p.assists);
    w.field(JsonName("rating"), round1(ratings[i]));
    w.field(JsonName("mvp"), static_cast<int>(i) == mvp);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write_game(JsonWriter& w, const Game& g) {
  const std::vector<double> ratings = game_ratings(g);
  const int mvp = mvp_of(ratings);
  w.begin_object();
  w.field(JsonName("game_id"), g.game_id);
  w.field(JsonName("start"), g.timestamp);
  w.field(JsonName("minutes"), round1(g.duration_minutes));
  // Stays 0 when no participant won.
  std::int32_t winner = 0;
  for (const ParticipantRecord& p : g.participants) {
    if (p.win) winner = p.team_id;
  }
  w.field(JsonName("winner"), winner);
  w.key(JsonName("teams"));
  w.begin_array();
  for (const std::int32_t team : {kBlueTeam, kRedTeam}) write_team(w, g, team, ratings, mvp);
  w.end_array();
  w.end_object();
}

}  // namespace

std::string board_document(const std::vector<Game>& games, CountRule rule, int min_games) {
  // Pointers into games, which stays unchanged during the call, so sorting moves no game records.
  std::vector<const Game*> counted;
  for (const Game& g : games) {
    if (counts(g, rule)) counted.push_back(&g);
  }
  // The game id breaks ties between equal start times, so the result does not depend on the order
  // of the input.
  std::sort(counted.begin(), counted.end(), [](const Game* a, const Game* b) {
    return std::tie(a->timestamp, a->game_id) < std::tie(b->timestamp, b->game_id);
  });
  // The last session: back from the latest game while each gap is short.
  std::size_t first = counted.size();
  const std::int64_t gap_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kSessionGap).count();
  if (!counted.empty()) {
    // If a game ends at 20:30, one starting at 23:29 continues its session and one starting at
    // 23:30 begins a new one, as the gap must be strictly smaller. Overlapping games give a
    // negative gap and stay together.
    first = counted.size() - 1;
    while (first > 0 && counted[first]->timestamp - end_of(*counted[first - 1]) < gap_ms) --first;
  }

  std::string out;
  JsonWriter w(out);
  w.begin_object();
  write_players(w, games, rule, min_games);
  w.field(JsonName("counted"), rule_name(rule));
  w.key(JsonName("session"));
  if (counted.empty()) {
    w.null();
  } else {
    w.begin_object();
    w.field(JsonName("games"), static_cast<std::int64_t>(counted.size() - first));
    w.field(JsonName("start"), counted[first]->timestamp);
    w.field(JsonName("end"), end_of(*counted.back()));
    w.key(JsonName("shown"));
    w.begin_array();
    // The inner min keeps the unsigned subtraction from wrapping when there are fewer than 30
    // games. With 45 counted games and first at 5, max(5, 15) shows indexes 15 to 44; with first
    // at 40, only the session's 5 games.
    const std::size_t oldest_shown = std::max(first, counted.size() - std::min(counted.size(), kSessionGamesShown));
    // The test reads i before lowering it, so the loop goes from newest to oldest and also stops
    // correctly at index 0, where an unsigned i >= 0 would not.
    for (std::size_t i = counted.size(); i-- > oldest_shown;) write_game(w, *counted[i]);
    w.end_array();
    w.end_object();
  }
  w.end_object();
  return out;
}

}  // namespace rookbook::server
