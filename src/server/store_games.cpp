// The record in the store: members' copies of games, their forms, and which
// form of each game counts (server/store.h says the rules); the admin's
// verbs on games and members; and the move of version 1's games into copies.

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "core/text.h"
#include "server/store.h"
#include "server/store_sql.h"

namespace rookbook::server {

using sql::now_seconds;
using sql::Statement;
using sql::Transaction;

namespace {

// Seconds, the unit of first_at, sent_at and the `now` of store_upload. Game timestamps and the
// now_ms passed in are milliseconds, so the two must not be compared without dividing by 1000.
constexpr std::int64_t kDay = 24 * 60 * 60;

using FormHash = TokenHash;  // SHA-256 either way

// The form's identity: SHA-256 of every field kept, the players in the
// order of their puuids (two clients may list them apart).
FormHash form_hash(const Game& g) {
  std::string bytes;
  // The length goes ahead of each text so that neighbouring fields cannot run into one another:
  // "ab" then "c" gives 2:ab1:c, while "a" then "bc" gives 1:a2:bc.
  const auto text = [&bytes](std::string_view s) {
    bytes += std::to_string(s.size());
    bytes += ':';
    bytes += s;
  };
  const auto number = [&bytes](auto v) {
    bytes += std::to_string(v);
    bytes += ';';
  };
  number(g.game_id);
  text(g.game_mode);
  char duration[32];
  // 17 significant digits tell any two different doubles apart, so the hash agrees with the exact
  // comparison of durations in part_of. 30.1 is written as 30.100000000000001; the longest such
  // text still fits in 32 characters.
  std::snprintf(duration, sizeof duration, "%.17g", g.duration_minutes);
  text(duration);
  number(g.timestamp);
  std::vector<const ParticipantRecord*> players;
  for (const ParticipantRecord& p : g.participants) players.push_back(&p);
  // Pointers are sorted, so the game keeps its own order of players. Players without a puuid fall
  // back on the Riot ID, and full ties stay in the order they were sent.
  std::stable_sort(players.begin(), players.end(), [](const ParticipantRecord* a, const ParticipantRecord* b) {
    return std::tie(a->puuid, a->summoner_name) < std::tie(b->puuid, b->summoner_name);
  });
  number(players.size());
  for (const ParticipantRecord* p : players) {
    text(p->summoner_name);
    text(p->puuid);
    text(p->champion);
    number(p->win ? 1 : 0);
#define ROOKBOOK_HASH_STAT(name) number(p->name);
    // Each stat of the list goes into the hash in list order. Adding, removing or reordering a
    // stat changes the hash of every game, and keep_form would then no longer find the forms
    // already stored under the old hashes.
    ROOKBOOK_STORED_STATS(ROOKBOOK_HASH_STAT)
#undef ROOKBOOK_HASH_STAT
  }
  FormHash hash{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), hash.data());
  return hash;
}

// Compares exactly, case included, the same fields of a player that form_hash covers. The two must
// cover the same fields, or forms with different hashes could look alike to part_of.
bool same_player(const ParticipantRecord& a, const ParticipantRecord& b) {
  if (a.summoner_name != b.summoner_name || a.puuid != b.puuid || a.champion != b.champion || a.win != b.win) {
    return false;
  }
#define ROOKBOOK_SAME_STAT(name) \
  if (a.name != b.name) return false;
  ROOKBOOK_STORED_STATS(ROOKBOOK_SAME_STAT)
#undef ROOKBOOK_SAME_STAT
  return true;
}

// Whether `part` is `whole` with players left out: the same game, and each
// of its players there as they are in `whole`.
bool part_of(const Game& part, const Game& whole) {
  // Strictly fewer players are needed, so no form is part of itself and two forms of equal size
  // are never part of one another. The game ids are not compared: the callers pass only forms of
  // one game. A copy with 9 of a form's 10 players is part of it, but not once a single stat of
  // those 9 differs.
  if (part.participants.size() >= whole.participants.size() || part.game_mode != whole.game_mode ||
      part.timestamp != whole.timestamp || part.duration_minutes != whole.duration_minutes) {
    return false;
  }
  return std::all_of(part.participants.begin(), part.participants.end(), [&](const ParticipantRecord& p) {
    return std::any_of(whole.participants.begin(), whole.participants.end(),
                       [&](const ParticipantRecord& q) { return same_player(p, q); });
  });
}

// An empty `puuid` would match a player who was sent without one, so callers must ask only for a
// known puuid.
bool has_player(const Game& g, std::string_view puuid) {
  return std::any_of(g.participants.begin(), g.participants.end(),
                     [&](const ParticipantRecord& p) { return p.puuid == puuid; });
}

#define ROOKBOOK_COLUMN(name) ", " #name
#define ROOKBOOK_PLACE(name) ", ?"

// The column order is a contract with read_player: the owner's id first, then the four named
// fields, then the stats in list order. The query over the old participants table in migrate_to_2
// keeps the same layout, with game_id in the first place.
constexpr const char* kSelectPlayers = "SELECT form_id, summoner_name, puuid, champion, win" ROOKBOOK_STORED_STATS(
    ROOKBOOK_COLUMN) " FROM form_players";

ParticipantRecord read_player(const Statement& s) {
  ParticipantRecord p;
  p.summoner_name = s.text(1);
  p.puuid = s.text(2);
  p.champion = s.text(3);
  p.win = s.integer(4) != 0;
  // The macro steps forward before it reads, so the first stat comes from column 5. Column 0, the
  // id of the form or game, is left to the caller.
  int col = 4;
#define ROOKBOOK_READ_STAT(name) \
  ++col;                         \
  p.name = static_cast<std::int32_t>(s.integer(col));
  ROOKBOOK_STORED_STATS(ROOKBOOK_READ_STAT)
#undef ROOKBOOK_READ_STAT
  return p;
}

// The game as that form has it.
Game load_form(sql::Database& db, std::int64_t form_id) {
  Game g;
  Statement form(db, "SELECT game_id, game_mode, duration, timestamp FROM forms WHERE id = ?1");
  form.bind(1, form_id);
  if (!form.step()) throw StoreError("a form of a game is missing");
  g.game_id = form.integer(0);
  g.game_mode = form.text(1);
  g.duration_minutes = form.real(2);
  g.timestamp = form.integer(3);
  Statement players(db, (std::string(kSelectPlayers) + " WHERE form_id = ?1 ORDER BY slot").c_str());
  players.bind(1, form_id);
  while (players.step()) g.participants.push_back(read_player(players));
  return g;
}

// The form of `g`, stored when it is new; whether it was.
std::pair<std::int64_t, bool> keep_form(sql::Database& db, const Game& g) {
  const FormHash hash = form_hash(g);
  Statement find(db, "SELECT id FROM forms WHERE game_id = ?1 AND hash = ?2");
  find.bind(1, g.game_id).bind(2, hash);
  if (find.step()) return {find.integer(0), false};
  Statement form(db, "INSERT INTO forms(game_id, hash, game_mode, duration, timestamp) VALUES(?1, ?2, ?3, ?4, ?5)");
  form.bind(1, g.game_id).bind(2, hash).bind(3, g.game_mode).bind(4, g.duration_minutes).bind(5, g.timestamp).run();
  // Read right after the form's own insert, before the inserts of players below can change it.
  const std::int64_t id = sqlite3_last_insert_rowid(db.handle());
  Statement player(db, "INSERT INTO form_players(form_id, slot, summoner_name, puuid, champion, win" ROOKBOOK_STORED_STATS(
                           ROOKBOOK_COLUMN) ") VALUES(?, ?, ?, ?, ?, ?" ROOKBOOK_STORED_STATS(ROOKBOOK_PLACE) ")");
  for (std::size_t slot = 0; slot < g.participants.size(); ++slot) {
    const ParticipantRecord& p = g.participants[slot];
    player.reset();
    player.bind(1, id).bind(2, static_cast<std::int64_t>(slot)).bind(3, p.summoner_name);
    player.bind(4, p.puuid).bind(5, p.champion).bind(6, std::int64_t{p.win ? 1 : 0});
    // Placeholders count from 1 and the first six are bound above, so the first stat goes to the
    // seventh. The macro order must match the column list in the statement.
    int i = 6;
#define ROOKBOOK_BIND_STAT(name) \
  ++i;                           \
  player.bind(i, static_cast<std::int64_t>(p.name));
    ROOKBOOK_STORED_STATS(ROOKBOOK_BIND_STAT)
#undef ROOKBOOK_BIND_STAT
    player.run();
  }
  return {id, true};
}

// Each step of a member's player being found, from what they send.
struct Binding {
  std::string puuid;                            // bound; empty while not
  std::string awaiting;                         // the Riot ID the admin named
  // Without a value no game has been seen yet, so any player is possible; with one, only those
  // listed are. Games with players {A, B, C}, then {A, B, D}, then {A, E} narrow it to {A, B, C},
  // {A, B} and {A}, and at {A} the token can be bound.
  std::optional<std::set<std::string>> candidates;  // the players every game so far had, while unbound
  bool changed = false;
};

std::string join_set(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& v : s) {
    if (!out.empty()) out += '\n';
    out += v;
  }
  return out;
}

std::set<std::string> split_set(const std::string& s) {
  std::set<std::string> out;
  // The search result is held to the size, so the last piece ends with the text. For "a\nb" the
  // pieces start at 0 and 2 and the loop stops at 4; an empty text gives an empty set, and empty
  // pieces are skipped.
  for (std::size_t start = 0; start <= s.size();) {
    const std::size_t end = std::min(s.find('\n', start), s.size());
    if (end > start) out.insert(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Whether another member's valid token speaks for that player.
bool held_by_other(sql::Database& db, std::int64_t member_id, std::string_view puuid) {
  Statement other(db, "SELECT 1 FROM members WHERE puuid = ?1 AND id != ?2 AND revoked_at IS NULL");
  other.bind(1, puuid).bind(2, member_id);
  return other.step();
}

std::string riot_id_of(const Game& g, std::string_view puuid) {
  for (const ParticipantRecord& p : g.participants) {
    if (p.puuid == puuid) return p.summoner_name;
  }
  return {};
}

}  // namespace

UploadOutcome Store::store_upload(std::int64_t member_id, const UploadBody& upload, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Transaction t(*db_);
  const RecordRules rules = read_rules();
  const std::int64_t now = now_ms / 1000;
  UploadOutcome out;
  out.received = upload.games.size();

  // The binding is worked out here in memory and written only after the daily bound is passed, so
  // an upload turned back by the bound leaves the member's row as it was.
  Binding bind;
  {
    Statement member(*db_, "SELECT name, coalesce(puuid, ''), coalesce(awaiting, ''), candidates FROM members WHERE id = ?1");
    member.bind(1, member_id);
    if (!member.step()) throw StoreError("the member is missing");
    out.member = member.text(0);
    bind.puuid = member.text(1);
    bind.awaiting = member.text(2);
    if (!member.null(3)) bind.candidates = split_set(member.text(3));
  }
  const std::string& declared = upload.player;
  // Why every game of the upload is refused, when the player signed in cannot be this token's.
  std::string refuse_all;
  // An upload that does not name its player skips these checks and is judged by its games' players
  // alone. The checks run from the firmest knowledge to the weakest: the bound player, then
  // another member's claim, then the candidates left by earlier games.
  if (!declared.empty()) {
    if (!bind.puuid.empty() && declared != bind.puuid) {
      refuse_all = "this token speaks for another player than the one signed in: the admin can give this player a token";
    } else if (bind.puuid.empty() && held_by_other(*db_, member_id, declared)) {
      refuse_all = "the player signed in has a token of another member";
    } else if (bind.puuid.empty() && bind.candidates && !bind.candidates->contains(declared)) {
      refuse_all = "the player signed in is not the player of this token's earlier games";
    } else if (bind.puuid.empty() && bind.awaiting.empty()) {
      // Binds at once only when the admin named nobody. While a Riot ID is awaited the declared
      // player is not enough: a game must first show that Riot ID with the same puuid, which the
      // loop below checks.
      bind.puuid = declared;
      bind.changed = true;
    }
  }

  // First each game is judged alone; nothing is written until all are.
  std::vector<const UploadedGame*> kept;
  std::set<std::int64_t> seen;
  const auto refuse = [&out](std::int64_t id, std::string reason) { out.refused.push_back({id, std::move(reason)}); };
  for (const UploadedGame& u : upload.games) {
    const Game& g = u.game;
    // With a reason against the whole upload each game is still listed as refused, so the sender
    // gets an answer for every game id sent.
    if (!refuse_all.empty()) {
      refuse(g.game_id, refuse_all);
      continue;
    }
    if (!u.impossible.empty()) {
      refuse(g.game_id, u.impossible);
      continue;
    }
    // The first game with an id takes it, even if that game is refused further down. One refused
    // above as impossible never enters the set, so another copy of the same game later in the
    // upload can still be kept.
    if (!seen.insert(g.game_id).second) {
      refuse(g.game_id, "it is in this upload twice");
      continue;
    }
    if (bind.puuid.empty() && !bind.awaiting.empty()) {
      // The admin named the player: the first game that shows them binds the token.
      const auto named = std::find_if(g.participants.begin(), g.participants.end(), [&](const ParticipantRecord& p) {
        // The Riot ID is compared without regard to ASCII case, since the admin typed it. A player
        // sent without a puuid cannot match, because the puuid is what gets bound.
        return !p.puuid.empty() && ascii_lower(p.summoner_name) == ascii_lower(bind.awaiting);
      });
      if (named == g.participants.end()) {
        refuse(g.game_id, "the player the admin named for this token (" + bind.awaiting + ") is not among its players");
        continue;
      }
      if ((!declared.empty() && declared != named->puuid) || held_by_other(*db_, member_id, named->puuid)) {
        refuse(g.game_id, "the player signed in is not the one the admin named for this token (" + bind.awaiting + ")");
        continue;
      }
      // Takes effect at once: the remaining games of this upload are held to this player by the
      // check below. Games that came earlier in the upload without the named player stay refused.
      bind.puuid = named->puuid;
      bind.changed = true;
    }
    if (!bind.puuid.empty()) {
      if (!has_player(g, bind.puuid)) {
        refuse(g.game_id, "this member's player is not among its players");
        continue;
      }
    } else {
      // An app that does not say who is signed in: the player is the one
      // that every game this token sent has had.
      std::set<std::string> next;
      for (const ParticipantRecord& p : g.participants) {
        // Takes the players of this game who were also in every game before it; for a first game
        // that is everyone with a puuid.
        if (!p.puuid.empty() && (!bind.candidates || bind.candidates->contains(p.puuid))) next.insert(p.puuid);
      }
      // The refused game leaves the candidates as they were, so one game of somebody else's does
      // not spoil what the earlier games established.
      if (next.empty()) {
        refuse(g.game_id, "none of its players is the player of this token's other games");
        continue;
      }
      if (!bind.candidates || next != *bind.candidates) {
        bind.candidates = std::move(next);
        bind.changed = true;
      }
      // If the last candidate is another member's player, this token stays unbound with that
      // single candidate, and its later games must still have that player.
      if (bind.candidates->size() == 1 && !held_by_other(*db_, member_id, *bind.candidates->begin())) {
        bind.puuid = *bind.candidates->begin();
        bind.changed = true;
      }
    }
    kept.push_back(&u);
  }

  // The daily bound counts the games new to the server that this member
  // was the first to send.
  if (rules.daily_new_games > 0) {
    // `kept` holds each game id at most once, so no game is counted twice. Games the server
    // already has are free: an upload that only confirms or replaces copies passes even when the
    // member has used up the bound.
    std::size_t fresh = 0;
    Statement held(*db_, "SELECT 1 FROM records WHERE game_id = ?1");
    for (const UploadedGame* u : kept) {
      held.reset();
      held.bind(1, u->game.game_id);
      if (!held.step()) ++fresh;
    }
    Statement used(*db_, "SELECT count(*) FROM records WHERE first_by = ?1 AND first_at > ?2");
    used.bind(1, member_id).bind(2, now - kDay);
    const std::size_t today = used.step() ? static_cast<std::size_t>(used.integer(0)) : 0;
    const auto bound = static_cast<std::size_t>(rules.daily_new_games);
    // With a bound of 200, 150 new games in the last day and 60 more in this upload, 210 is too
    // many and quota_left is 50. The count comes from the records still held, so a game that was
    // removed no longer uses up the bound.
    if (fresh > 0 && today + fresh > bound) {
      out.quota_left = today < bound ? bound - today : 0;
      // When enough of today's games are a day old to make room for these.
      std::int64_t wait = kDay;
      // An upload with more new games than the whole bound will not fit however long it waits, so
      // the full day stands and the sender has to split it by quota_left.
      if (fresh <= bound) {
        Statement oldest(*db_,
                         "SELECT first_at FROM records WHERE first_by = ?1 AND first_at > ?2 ORDER BY first_at "
                         "LIMIT 1 OFFSET ?3");
        // The offset picks the game whose ageing makes just enough room. For 150 + 60 against 200
        // it is 9, the tenth oldest: once ten games are a day old, 140 + 60 fits.
        oldest.bind(1, member_id).bind(2, now - kDay).bind(3, static_cast<std::int64_t>(today + fresh - bound - 1));
        // A game stops counting when it is exactly a day old, and one second is added on top. One
        // first sent 80000 seconds ago gives 86400 - 80000 + 1 = 6401 seconds.
        if (oldest.step()) wait = std::max<std::int64_t>(1, oldest.integer(0) + kDay - now + 1);
      }
      out.quota_wait = wait;
      // Nothing was stored and the whole upload is to come again, when its refusals will be found
      // anew.
      out.refused.clear();
      return out;  // rolled back: nothing of it is kept
    }
  }

  if (bind.changed) {
    if (!bind.puuid.empty()) {
      // Once the player is known the candidates and the awaited Riot ID have done their work and
      // are cleared, so later uploads are checked against the puuid alone.
      Statement save(*db_, "UPDATE members SET puuid = ?2, candidates = NULL, awaiting = NULL WHERE id = ?1");
      save.bind(1, member_id).bind(2, bind.puuid).run();
    } else if (bind.candidates) {
      Statement save(*db_, "UPDATE members SET candidates = ?2 WHERE id = ?1");
      save.bind(1, member_id).bind(2, join_set(*bind.candidates)).run();
    }
  }

  Statement record(*db_, "SELECT 1 FROM records WHERE game_id = ?1");
  Statement copy(*db_, "SELECT form_id FROM copies WHERE game_id = ?1 AND member_id = ?2");
  Statement add_copy(*db_, "INSERT OR REPLACE INTO copies(game_id, member_id, form_id, sent_at) VALUES(?1, ?2, ?3, ?4)");
  Statement add_record(*db_,
                       "INSERT INTO records(game_id, form_id, state, first_by, first_at) VALUES(?1, NULL, 'waiting', ?2, ?3)");
  std::string newest_riot_id;
  for (const UploadedGame* u : kept) {
    const Game& g = u->game;
    const auto [form, stored] = keep_form(*db_, g);
    copy.reset();
    copy.bind(1, g.game_id).bind(2, member_id);
    const bool had_copy = copy.step();
    // Nothing is written for an unchanged copy, so sent_at keeps the time it was first sent and
    // the order of senders does not shift when an app sends its games again.
    if (had_copy && copy.integer(0) == form) continue;  // sent before, as it is
    record.reset();
    record.bind(1, g.game_id);
    const bool held = record.step();
    if (!held) {
      add_record.reset();
      // The row must exist before judge runs, which does nothing for a game without one. It starts
      // as waiting with no form, so a game that counts straight away shows up as a change.
      // first_by and first_at feed the daily bound.
      add_record.bind(1, g.game_id).bind(2, member_id).bind(3, now).run();
      ++out.fresh;
    } else if (!had_copy) {
      // A member who replaces their own earlier copy is counted neither as fresh nor as confirmed.
      ++out.confirmed;
    }
    add_copy.reset();
    add_copy.bind(1, g.game_id).bind(2, member_id).bind(3, form).bind(4, now).run();
    // A form stored just now is the game as sent, in its order of players.
    const auto sent = stored ? std::optional(SentForm{form, &g}) : std::nullopt;
    // had_copy tells judge whether an earlier copy was replaced. Only then can a form have lost
    // its last copy, so otherwise the search for unused forms is skipped.
    if (auto change = judge(g.game_id, rules, sent, had_copy)) out.changes.push_back(std::move(*change));
  }
  // The Riot ID the member's player had in their newest game, for `token list`.
  if (!bind.puuid.empty() && !kept.empty()) {
    const auto newest = std::max_element(kept.begin(), kept.end(), [](const UploadedGame* a, const UploadedGame* b) {
      return a->game.timestamp < b->game.timestamp;
    });
    const std::string riot_id = riot_id_of((*newest)->game, bind.puuid);
    if (!riot_id.empty()) {
      Statement save(*db_, "UPDATE members SET riot_id = ?2 WHERE id = ?1");
      save.bind(1, member_id).bind(2, riot_id).run();
    }
  }
  t.commit();  // synchronous=FULL: on disk when this returns
  return out;
}

// Counts copies per form, moves the votes of partial copies to the fuller form, then picks the
// leader and updates the row. Runs inside the caller's transaction with the mutex already held,
// and must not lock it again. Returns a value only when the form that counts changed: a move from
// waiting to conflict is saved but returns nothing.
std::optional<RecordChange> Store::judge(std::int64_t game_id, const RecordRules& rules, std::optional<SentForm> sent,
                                         bool replaced) {
  Statement row(*db_, "SELECT form_id, state, settled, counted_at FROM records WHERE game_id = ?1");
  row.bind(1, game_id);
  if (!row.step()) return std::nullopt;
  const std::optional<std::int64_t> before = row.null(0) ? std::nullopt : std::optional(row.integer(0));
  const std::string state_before = row.text(1);
  const bool settled = row.integer(2) != 0;
  const bool counted_before = !row.null(3);

  std::map<std::int64_t, std::int64_t> votes;  // by form
  {
    Statement copies(*db_, "SELECT form_id, count(*) FROM copies WHERE game_id = ?1 GROUP BY form_id");
    copies.bind(1, game_id);
    while (copies.step()) votes[copies.integer(0)] = copies.integer(1);
  }
  // Forms no copy takes any longer go, but for the admin's choice.
  const auto drop_unused = [&](std::optional<std::int64_t> keep) {
    Statement unused(*db_,
                     "DELETE FROM forms WHERE game_id = ?1 AND id NOT IN (SELECT form_id FROM copies WHERE game_id = ?1) "
                     "AND id IS NOT ?2");
    unused.bind(1, game_id);
    if (keep) {
      unused.bind(2, *keep);
    } else {
      unused.bind_null(2);
    }
    unused.run();
  };
  // A settled game stays even without copies, because the admin's choice stands by itself.
  // revoke_member clears the settled mark before it calls here when the chosen form has lost its
  // last copy.
  if (votes.empty() && !settled) {
    // No copy is left: the game goes.
    Statement drop(*db_, "DELETE FROM records WHERE game_id = ?1");
    drop.bind(1, game_id).run();
    drop_unused(std::nullopt);
    // A game that never had a counting form goes silently. The caller must look at the records to
    // tell that from a game that did not change.
    if (!before) return std::nullopt;
    return RecordChange{game_id, std::nullopt, false};
  }

  // These two values are what a settled game keeps: the same form, still counting, whatever the
  // votes say.
  std::optional<std::int64_t> after = before;
  std::string state = "counts";
  if (!settled) {
    // Only with several forms can one be part of another, so the common case of a single form
    // loads no players.
    if (votes.size() > 1) {
      // A copy with players left out supports the one fuller form it is part of.
      std::map<std::int64_t, Game> forms;
      for (const auto& [form, n] : votes) forms.emplace(form, load_form(*db_, form));
      std::map<std::int64_t, std::int64_t> support;
      for (const auto& [form, game] : forms) {
        // If form A has 2 copies, B has 1 and is A with a player left out, and C has 3 and
        // disagrees with both, A ends with 3 against C's 3, a conflict. Copies of 8, 9 and 10
        // players nested in one another differ: the 8 fit two fuller forms and support neither,
        // while the 9 support the 10.
        std::vector<std::int64_t> wholes;
        for (const auto& [other, whole] : forms) {
          if (other != form && part_of(game, whole)) wholes.push_back(other);
        }
        if (wholes.empty()) {
          support[form] += votes[form];
        } else if (wholes.size() == 1) {
          support[wholes.front()] += votes[form];
        }
      }
      // A part of several forms supports none; only whole forms stand.
      for (const auto& [form, game] : forms) {
        for (const auto& [other, whole] : forms) {
          if (other != form && part_of(game, whole)) support.erase(form);
        }
      }
      votes = std::move(support);
    }
    // At least one form is left here: the game has copies, and a form with the most players is
    // part of no other. Every vote is at least 1, so leader is set in the first round.
    std::int64_t top = 0, at_top = 0, leader = 0;
    for (const auto& [form, n] : votes) {
      if (n > top) {
        top = n;
        at_top = 1;
        leader = form;
      } else if (n == top) {
        ++at_top;
      }
    }
    // The tie is tested before the confirmations, so two members with different copies make a
    // conflict at 1 against 1 even when two confirmations are asked for.
    if (at_top > 1) {
      state = "conflict";
      after.reset();
    } else if (top < rules.confirmations) {
      state = "waiting";
      after.reset();
    } else {
      after = leader;
    }
  }
  // The state is compared too, because waiting and conflict both have no form and would otherwise
  // look the same.
  if (after != before || state != state_before) {
    Statement update(*db_,
                     "UPDATE records SET form_id = ?2, state = ?3, counted_at = coalesce(counted_at, ?4) WHERE game_id = ?1");
    update.bind(1, game_id);
    if (after) {
      // coalesce in the statement keeps the first counted_at for good, also through a time when no
      // form counts. That is how first_counted is true only once in a game's life.
      update.bind(2, *after).bind(3, std::string_view(state)).bind(4, now_seconds());
    } else {
      update.bind_null(2).bind(3, std::string_view(state)).bind_null(4);
    }
    update.run();
  }
  // Runs after the row is updated, with the counting form spared: for a settled game that form may
  // have no copy left.
  if (replaced) drop_unused(after);
  if (after == before) return std::nullopt;
  RecordChange change{game_id, std::nullopt, false};
  if (after) {
    // The form as stored, or the game just sent in it (the same fields).
    change.record = sent && sent->form_id == *after ? *sent->game : load_form(*db_, *after);
    change.first_counted = !counted_before;
  }
  return change;
}

std::vector<Game> Store::records() {
  std::lock_guard lock(mutex_);
  // One read transaction, so that both queries see the same games.
  Transaction t(*db_, false);
  std::vector<Game> out;
  std::map<std::int64_t, std::size_t> at;  // by form
  Statement select(*db_,
                   "SELECT f.id, f.game_id, f.game_mode, f.duration, f.timestamp FROM records r JOIN forms f ON "
                   "f.id = r.form_id ORDER BY r.game_id");
  while (select.step()) {
    Game g;
    g.game_id = select.integer(1);
    g.game_mode = select.text(2);
    g.duration_minutes = select.real(3);
    g.timestamp = select.integer(4);
    // The game's place is noted before it is appended, so that the second query can add players to
    // it. Two queries read all games this way, instead of two for each game as load_form would
    // need.
    at.emplace(select.integer(0), out.size());
    out.push_back(std::move(g));
  }
  Statement players(*db_, (std::string(kSelectPlayers) +
                          " WHERE form_id IN (SELECT form_id FROM records WHERE form_id IS NOT NULL) ORDER BY form_id, slot")
                             .c_str());
  while (players.step()) {
    const auto found = at.find(players.integer(0));
    if (found != at.end()) out[found->second].participants.push_back(read_player(players));
  }
  t.commit();
  return out;
}

namespace {

// Without `form` the second parameter is NULL and the senders of every form are returned. Revoked
// members are included, since their copies stay unless purged.
std::vector<std::string> senders_of(sql::Database& db, std::int64_t game_id, std::optional<std::int64_t> form = std::nullopt) {
  Statement select(db,
                   "SELECT m.name FROM copies c JOIN members m ON m.id = c.member_id WHERE c.game_id = ?1 AND "
                   "(?2 IS NULL OR c.form_id = ?2) ORDER BY c.sent_at, m.name");
  select.bind(1, game_id);
  if (form) {
    select.bind(2, *form);
  } else {
    select.bind_null(2);
  }
  std::vector<std::string> names;
  while (select.step()) names.push_back(select.text(0));
  return names;
}

}  // namespace

std::vector<GameListing> Store::list_games(const GameFilter& filter) {
  std::lock_guard lock(mutex_);
  Transaction t(*db_, false);
  // The record's form, or else the first copy's.
  Statement select(*db_,
                   "SELECT r.game_id, r.state, r.settled, coalesce(r.form_id, (SELECT form_id FROM copies c WHERE "
                   "c.game_id = r.game_id ORDER BY sent_at LIMIT 1)), (SELECT count(*) FROM forms f WHERE f.game_id = "
                   "r.game_id), (SELECT count(*) FROM copies c WHERE c.game_id = r.game_id) FROM records r");
  std::vector<GameListing> out;
  while (select.step()) {
    GameListing l;
    l.game_id = select.integer(0);
    l.state = select.text(1);
    l.settled = select.integer(2) != 0;
    l.forms = static_cast<std::size_t>(select.integer(4));
    // Counts copies, not forms: a game that two members sent differently is not unconfirmed. The
    // tests that need only this row come before the form and its players are loaded.
    if (filter.unconfirmed && select.integer(5) != 1) continue;
    if (select.null(3)) continue;
    const Game g = load_form(*db_, select.integer(3));
    if (g.timestamp < filter.since_ms) continue;
    l.timestamp = g.timestamp;
    l.senders = senders_of(*db_, l.game_id);
    if (!filter.member.empty() && std::find(l.senders.begin(), l.senders.end(), filter.member) == l.senders.end()) {
      continue;
    }
    for (const ParticipantRecord& p : g.participants) l.players.push_back(p.summoner_name);
    out.push_back(std::move(l));
  }
  t.commit();
  std::sort(out.begin(), out.end(), [](const GameListing& a, const GameListing& b) {
    // Newest first; the game id makes the order definite when two games started at the same
    // moment.
    return std::tie(a.timestamp, a.game_id) > std::tie(b.timestamp, b.game_id);
  });
  return out;
}

std::vector<Disagreement> Store::disagreements() {
  std::lock_guard lock(mutex_);
  Transaction t(*db_, false);
  Statement select(*db_,
                   "SELECT r.game_id, r.state, r.settled, r.form_id FROM records r WHERE r.state = 'conflict' OR "
                   "(SELECT count(*) FROM forms f WHERE f.game_id = r.game_id) > 1 ORDER BY r.game_id");
  std::vector<Disagreement> out;
  while (select.step()) {
    Disagreement d;
    d.game_id = select.integer(0);
    d.state = select.text(1);
    d.settled = select.integer(2) != 0;
    // -1 matches no form, so for a game without a record none is marked as counting and the forms
    // are listed by id.
    const std::int64_t counted = select.null(3) ? -1 : select.integer(3);  // form ids are positive
    // `id = ?2` is 1 for the counting form and 0 for the others, so it comes first. The test for
    // agreeing copies below relies on finding it at the front.
    Statement forms(*db_, "SELECT id FROM forms WHERE game_id = ?1 ORDER BY id = ?2 DESC, id");
    forms.bind(1, d.game_id).bind(2, counted);
    while (forms.step()) {
      FormListing f;
      f.counts = counted == forms.integer(0);
      f.game = load_form(*db_, forms.integer(0));
      f.senders = senders_of(*db_, d.game_id, forms.integer(0));
      d.forms.push_back(std::move(f));
    }
    // A copy with players left out that agrees with the counted one is no disagreement.
    const bool agreeing = d.state == "counts" && !d.forms.empty() && d.forms.front().counts &&
                          std::all_of(d.forms.begin() + 1, d.forms.end(),
                                      [&](const FormListing& f) { return part_of(f.game, d.forms.front().game); });
    // A counting form with 10 players beside one that is the same with 9 is left out. If the admin
    // settled on the copy with 9, the fuller one is not part of it and the game is listed.
    if (!agreeing) out.push_back(std::move(d));
  }
  t.commit();
  return out;
}

namespace {

// The caller's transaction makes the deletes one step, so no copy or form is left behind without
// its game.
void remove_game(sql::Database& db, std::int64_t game_id) {
  for (const char* sql : {"DELETE FROM copies WHERE game_id = ?1", "DELETE FROM records WHERE game_id = ?1",
                          "DELETE FROM forms WHERE game_id = ?1"}) {
    Statement s(db, sql);
    s.bind(1, game_id).run();
  }
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

AdminChange Store::remove_games(const std::vector<std::int64_t>& ids, std::string_view command) {
  std::lock_guard lock(mutex_);
  Transaction t(*db_);
  AdminChange change;
  Statement copies(*db_, "SELECT count(*) FROM copies WHERE game_id = ?1");
  Statement held(*db_, "SELECT 1 FROM records WHERE game_id = ?1");
  // The set drops repeated ids, so each game is counted once. Nothing is remembered of a removed
  // game: if a member sends it again it comes in as new.
  for (const std::int64_t id : std::set<std::int64_t>(ids.begin(), ids.end())) {
    held.reset();
    held.bind(1, id);
    if (!held.step()) continue;
    copies.reset();
    copies.bind(1, id);
    // The copies must be counted before remove_game deletes them.
    if (copies.step()) change.copies_removed += static_cast<std::size_t>(copies.integer(0));
    remove_game(*db_, id);
    ++change.games_removed;
  }
  log_change(command, plural(change.games_removed, "game", "games") + " removed, with " +
                          plural(change.copies_removed, "copy", "copies"));
  t.commit();
  return change;
}

bool Store::settle_game(std::int64_t game_id, std::string_view member, std::string_view command) {
  std::lock_guard lock(mutex_);
  Transaction t(*db_);
  // A name can belong to a revoked member and to a later one with a valid token; the valid one's
  // copy is preferred when both sent the game.
  Statement form(*db_,
                 "SELECT c.form_id FROM copies c JOIN members m ON m.id = c.member_id WHERE c.game_id = ?1 AND m.name = ?2 "
                 "ORDER BY m.revoked_at IS NULL DESC LIMIT 1");
  form.bind(1, game_id).bind(2, member);
  if (!form.step()) return false;
  Statement settle(*db_,
                   "UPDATE records SET form_id = ?2, state = 'counts', settled = 1, counted_at = coalesce(counted_at, ?3) "
                   "WHERE game_id = ?1");
  // From here on judge leaves the form and state alone. The other copies and their forms stay, so
  // the game can still be listed among the disagreements.
  settle.bind(1, game_id).bind(2, form.integer(0)).bind(3, now_seconds()).run();
  log_change(command, "game " + std::to_string(game_id) + " counts as " + std::string(member) + " sent it");
  t.commit();
  return true;
}

std::optional<AdminChange> Store::revoke_member(std::string_view name, bool purge, std::string_view command) {
  std::lock_guard lock(mutex_);
  Transaction t(*db_);
  Statement find(*db_, "SELECT id FROM members WHERE name = ?1 AND revoked_at IS NULL");
  find.bind(1, name);
  if (!find.step()) return std::nullopt;
  const std::int64_t member = find.integer(0);
  Statement revoke(*db_, "UPDATE members SET revoked_at = ?2 WHERE id = ?1");
  revoke.bind(1, member).bind(2, now_seconds()).run();
  AdminChange change;
  // Without `purge` the member's copies stay and go on voting, as judge counts copies whoever sent
  // them.
  if (purge) {
    // The member's copies whose form no other member sent.
    Statement alone(*db_,
                    "SELECT c.game_id FROM copies c WHERE c.member_id = ?1 AND NOT EXISTS (SELECT 1 FROM copies o "
                    "WHERE o.form_id = c.form_id AND o.member_id != ?1)");
    alone.bind(1, member);
    // The list is read to its end before anything is deleted, because the deletes below change the
    // table that the query reads.
    std::vector<std::int64_t> games;
    while (alone.step()) games.push_back(alone.integer(0));
    const RecordRules rules = read_rules();
    Statement drop(*db_, "DELETE FROM copies WHERE game_id = ?1 AND member_id = ?2");
    Statement held(*db_, "SELECT 1 FROM records WHERE game_id = ?1");
    for (const std::int64_t id : games) {
      drop.reset();
      drop.bind(1, id).bind(2, member).run();
      ++change.copies_removed;
      // A game the admin settled on this copy keeps no support either.
      Statement unsettle(*db_,
                         "UPDATE records SET settled = 0 WHERE game_id = ?1 AND form_id NOT IN (SELECT form_id FROM "
                         "copies WHERE game_id = ?1)");
      // Must run before judge, which would otherwise keep a settled form that nobody's copy
      // supports. It leaves alone a settled form that another member's copy still has, and a game
      // with no form.
      unsettle.bind(1, id).run();
      const auto judged = judge(id, rules);
      held.reset();
      held.bind(1, id);
      // The row is looked up again because judge's answer does not tell removal apart: it returns
      // a change without a record both for a removed game and for one that merely stopped
      // counting, and nothing for a removed game that never counted.
      if (!held.step()) {
        ++change.games_removed;
      } else if (judged) {
        ++change.games_changed;
      }
    }
  }
  std::string outcome = "the token of " + std::string(name) + " is revoked";
  if (purge) {
    outcome += "; " + plural(change.copies_removed, "copy", "copies") + " that member alone sent removed, " +
               plural(change.games_removed, "game", "games") + " with them, and " +
               plural(change.games_changed, "game", "games") + " judged again";
  }
  log_change(command, outcome);
  t.commit();
  // SQLite's data_version does not move for a connection's own writes, so the cached hashes have
  // to be marked as stale here. Done after the commit, so a revocation that failed leaves the
  // cache as it was.
  hashes_version_ = -1;
  return change;
}

void Store::migrate_to_2() {
  // Version 1 kept one copy of each game, its first; it becomes that
  // member's copy, and the game's record. Players are keyed by puuid from
  // now on: a player uploaded without one is given the puuid that the same
  // Riot ID has elsewhere, when exactly one does.
  std::vector<std::string> said;
  std::map<std::string, std::set<std::string>> puuids_of_riot_id;  // by Riot ID in lower case
  {
    // The whole table is read before any player is changed, so whether a Riot ID has exactly one
    // puuid does not depend on the order of the games.
    Statement ids(*db_, "SELECT DISTINCT lower(summoner_name), puuid FROM participants WHERE puuid != ''");
    while (ids.step()) puuids_of_riot_id[ids.text(0)].insert(ids.text(1));
  }
  struct Old {
    Game game;
    std::int64_t by = 0, at = 0;
  };
  std::map<std::int64_t, Old> games;
  {
    Statement select(*db_, "SELECT game_id, game_mode, duration, timestamp, uploaded_by, uploaded_at FROM games");
    while (select.step()) {
      Old& o = games[select.integer(0)];
      o.game.game_id = select.integer(0);
      o.game.game_mode = select.text(1);
      o.game.duration_minutes = select.real(2);
      o.game.timestamp = select.integer(3);
      o.by = select.integer(4);
      o.at = select.integer(5);
    }
    Statement players(*db_, "SELECT game_id, summoner_name, puuid, champion, win" ROOKBOOK_STORED_STATS(
                               ROOKBOOK_COLUMN) " FROM participants ORDER BY game_id, slot");
    while (players.step()) {
      const auto found = games.find(players.integer(0));
      if (found != games.end()) found->second.game.participants.push_back(read_player(players));
    }
  }
  std::map<std::string, std::size_t> folded;  // Riot ID: games whose player had no puuid, now keyed
  std::map<std::string, std::map<std::string, std::size_t>> names;  // base name: Riot IDs by puuid, games
  Statement add_copy(*db_, "INSERT INTO copies(game_id, member_id, form_id, sent_at) VALUES(?1, ?2, ?3, ?4)");
  Statement add_record(*db_,
                       "INSERT INTO records(game_id, form_id, state, first_by, first_at, counted_at) VALUES(?1, ?2, "
                       "'counts', ?3, ?4, ?4)");
  for (auto& [id, old] : games) {
    for (ParticipantRecord& p : old.game.participants) {
      if (p.puuid.empty() && !p.summoner_name.empty()) {
        const auto found = puuids_of_riot_id.find(ascii_lower(p.summoner_name));
        // A Riot ID seen with two puuids could be either player, so those players stay without
        // one.
        if (found != puuids_of_riot_id.end() && found->second.size() == 1) {
          p.puuid = *found->second.begin();
          ++folded[p.summoner_name];
        }
      }
      if (!p.puuid.empty()) {
        // A Riot ID without '#' is taken whole: find then returns npos, and substr runs to the
        // end. "Ann#EUW" and "ann#NA1" both come under "ann".
        const std::string base = ascii_lower(p.summoner_name.substr(0, p.summoner_name.find('#')));
        ++names[base][p.puuid + "\n" + p.summoner_name];
      }
    }
    // Must follow the filling in of puuids, since they are part of the hash: a member who sends
    // the same game later with its puuids then lands on this form.
    const std::int64_t form = keep_form(*db_, old.game).first;
    add_copy.reset();
    add_copy.bind(1, id).bind(2, old.by).bind(3, form).bind(4, old.at).run();
    add_record.reset();
    // The migrated game counts at once, without being judged against the confirmations. counted_at
    // takes the old upload time, so the game is not announced later as counting for the first
    // time.
    add_record.bind(1, id).bind(2, form).bind(3, old.by).bind(4, old.at).run();
  }
  exec("DROP TABLE participants; DROP TABLE games;");

  if (!games.empty()) said.push_back(plural(games.size(), "game", "games") + " kept, each as its first sender's copy");
  for (const auto& [riot_id, n] : folded) {
    said.push_back(plural(n, "game", "games") + " of " + riot_id +
                   ", uploaded without the player's puuid, folded into that Riot ID's player");
  }
  for (const auto& [base, ids] : names) {
    std::set<std::string> puuids;
    for (const auto& [key, n] : ids) puuids.insert(key.substr(0, key.find('\n')));
    // A name with one puuid under several Riot IDs is one player who changed it, so only names
    // shared by different puuids are reported.
    if (puuids.size() < 2) continue;
    std::string line = "the name \"" + base + "\" stood for " + std::to_string(puuids.size()) + " players, now apart:";
    for (const auto& [key, n] : ids) line += " " + key.substr(key.find('\n') + 1) + " (" + plural(n, "game", "games") + ")";
    said.push_back(line);
  }
  for (const std::string& line : said) {
    // Names in these lines come from uploads, so control characters are escaped for the terminal;
    // the admin's log gets the line as it is.
    print_line(stderr, "rookbook-server: migration to schema 2: " + escape_controls(line));
    log_change("migration to schema 2", line);
  }
}

#undef ROOKBOOK_COLUMN
#undef ROOKBOOK_PLACE

}  // namespace rookbook::server
