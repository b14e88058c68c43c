/*
 * Turns the JSON text of an upload into games, or into the first reason to refuse it. read_upload
 * checks the size, parses, then descends through read_match and read_participant to the
 * read_member overloads, which give back a reason or nothing. The path so far travels down as
 * `where` and is put before the reason, so the message names the exact place. A game that reads
 * well then goes through impossible, whose reason is stored with that game and leaves the others
 * standing. Nothing is kept between calls, and the clock comes in as an argument.
 */
#include "server/upload.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/json_document.h"
#include "core/json_read.h"
#include "core/text.h"

namespace rookbook::server {
namespace {

using Json = nlohmann::json;
using Why = std::optional<std::string>;  // what is wrong with a member; nothing when it is fine

// Held in 64 bits, so a number is compared before it is narrowed: 2147483648 is refused rather
// than wrapped to a negative value.
constexpr std::int64_t kMaxStat = std::numeric_limits<std::int32_t>::max();
// Year 9999: a later start is no moment of a real game.
constexpr std::int64_t kMaxTimestamp = 253402300799999;

Why read_member(const Json& v, std::string& out) {
  // The type test comes first because get_ref throws on anything but a string. The limit counts
  // bytes, not characters: 128 two-byte letters fill it.
  if (!v.is_string() || v.get_ref<const std::string&>().size() > kMaxTextBytes) {
    return "not a text of at most " + std::to_string(kMaxTextBytes) + " bytes";
  }
  out = v.get<std::string>();
  return std::nullopt;
}

Why read_member(const Json& v, std::int32_t& out) {
  const auto n = json_int64(v);
  if (!n || *n < 0 || *n > kMaxStat) return "not an integer from 0 to " + std::to_string(kMaxStat);
  out = static_cast<std::int32_t>(*n);
  return std::nullopt;
}

Why read_member(const Json& v, bool& out) {
  if (!v.is_boolean()) return std::string("not true or false");
  out = v.get<bool>();
  return std::nullopt;
}

Why read_member(const Json& v, std::vector<std::int32_t>& out) {
  // One reason serves the whole list, so an element's own reason and its index are not reported.
  const Why wrong = "not a list of at most " + std::to_string(kMaxIds) + " integers from 0 to " + std::to_string(kMaxStat);
  if (!v.is_array() || v.size() > kMaxIds) return wrong;
  out.clear();
  for (const Json& element : v) {
    std::int32_t id = 0;
    // Elements pass the same range test as a single integer. On failure `out` keeps those read
    // before, so the caller must discard it.
    if (read_member(element, id)) return wrong;
    out.push_back(id);
  }
  return std::nullopt;
}

// A record field the upload does not carry (the app's own judgement of a game).
[[maybe_unused]] Why read_member(const Json&, double&) { return std::nullopt; }

// The statistics cannot place a player without these; any other member
// may be left out and counts as zero (or empty).
bool required_participant_member(std::string_view name) {
  return name == "summoner_name" || name == "team_id" || name == "win";
}

// An optional member left out leaves `out` at the value it had. A null counts as present, and the
// text, bool and list readers refuse it. The read_member overloads must be declared above this
// template: argument-dependent lookup does not reach this namespace for these types.
template <typename T>
Why read_field(const Json& entry, const char* name, bool required, T& out) {
  const auto it = entry.find(name);
  if (it == entry.end()) return required ? Why("missing") : std::nullopt;
  return read_member(*it, out);
}

Why read_participant(const Json& entry, ParticipantRecord& record, const std::string& where) {
  if (!entry.is_object()) return where + ": not an object";
  // Each member the app uploads (core/match_record.h), by its type there.
#define ROOKBOOK_READ_UPLOADED(type, name, init, rule)                                                   \
  if constexpr (Upload::rule != Upload::kNo) {                                                           \
    if (Why why = read_field(entry, #name, required_participant_member(#name), record.name)) {           \
      return where + "." #name ": " + *why;                                                              \
    }                                                                                                    \
  }
  // Expands to one block per field in the list's order, so the first bad field in that order is
  // reported, whatever the order in the JSON. As this function is no template, the blocks for
  // Upload::kNo are compiled too though they never run: each field type needs a read_member
  // overload.
  ROOKBOOK_PARTICIPANT_RECORD_FIELDS(ROOKBOOK_READ_UPLOADED)
#undef ROOKBOOK_READ_UPLOADED
  return std::nullopt;
}

Why read_match(const Json& entry, UploadedGame& out, const std::string& where) {
  if (!entry.is_object()) return where + ": not an object";
  Game& game = out.game;
  const Json* id = json_member(entry, "game_id");
  const auto game_id = id ? json_int64(*id) : std::nullopt;
  // The pointer tells the two failures apart: null means the member is absent, otherwise its value
  // was no integer or was below 1.
  if (!game_id || *game_id <= 0) return where + ".game_id: " + (id ? "not a positive integer" : "missing");
  game.game_id = *game_id;

  if (const Json* mode = json_member(entry, "game_mode")) {
    if (Why why = read_member(*mode, game.game_mode)) return where + ".game_mode: " + *why;
  }
  if (const Json* duration = json_member(entry, "duration_minutes")) {
    // A value that is no number becomes -1, so the one range test below refuses it too. That test
    // is a negated "inside" so that a NaN would fail as well. 1440 passes and 1440.5 does not; 361
    // passes here, but impossible later marks that game alone.
    const double minutes = duration->is_number() ? duration->get<double>() : -1.0;
    if (!(minutes >= 0.0 && minutes <= kMaxDurationMinutes)) {
      return where + ".duration_minutes: not a number from 0 to " + std::to_string(static_cast<int>(kMaxDurationMinutes));
    }
    game.duration_minutes = minutes;
  }
  if (const Json* timestamp = json_member(entry, "timestamp")) {
    const auto ms = json_int64(*timestamp);
    // 0 is accepted as a matter of form; impossible then marks the game as having no start time.
    if (!ms || *ms < 0 || *ms > kMaxTimestamp) return where + ".timestamp: not an integer from 0 to " + std::to_string(kMaxTimestamp);
    game.timestamp = *ms;
  }

  const Json* players = json_member(entry, "participants");
  if (players == nullptr) return where + ".participants: missing";
  if (!players->is_array()) return where + ".participants: not a list";
  // Checked before the resize, so the count in the upload cannot make the server allocate more
  // than ten records. An empty list passes.
  if (players->size() > kMaxParticipants) {
    return where + ".participants: " + std::to_string(players->size()) + " players, more than " +
           std::to_string(kMaxParticipants);
  }
  game.participants.resize(players->size());
  for (std::size_t i = 0; i < players->size(); ++i) {
    if (Why why = read_participant((*players)[i], game.participants[i], where + ".participants[" + std::to_string(i) + "]")) {
      return why;
    }
  }
  return std::nullopt;
}

// A player's statistic of that name; 0 for a member that is no number.
std::int32_t as_stat(std::int32_t v) { return v; }
// Takes every field type other than std::int32_t. Even a bool lands here, since an exact template
// match beats its promotion to an integer.
template <typename T>
std::int32_t as_stat(const T&) {
  return 0;
}

// Compares `name` with each field in turn. A name that matches no std::int32_t field gives 0,
// which is under every bound, so an entry in kStatBounds takes effect only if it is spelled
// exactly like the field.
std::int32_t stat_named(const ParticipantRecord& p, std::string_view name) {
#define ROOKBOOK_STAT_NAMED(type, field, init, rule) \
  if (name == #field) return as_stat(p.field);
  ROOKBOOK_PARTICIPANT_RECORD_FIELDS(ROOKBOOK_STAT_NAMED)
#undef ROOKBOOK_STAT_NAMED
  return 0;
}

// Why no real game could be `game`; nothing when one could.
Why impossible(const Game& game, std::int64_t now_ms) {
  if (game.timestamp < kGameBounds.earliest_start) {
    return game.timestamp == 0 ? "it has no start time" : "it starts before 2009, before the game came out";
  }
  if (game.timestamp > now_ms + kGameBounds.max_ahead_ms) return std::string("it starts more than a day from now");
  if (game.duration_minutes > kGameBounds.max_minutes) return std::string("it lasts more than 6 hours");
  // Filled anew for each game, so a player may appear in several games of one upload. Empty values
  // are not entered, or two players without a puuid would count as one. Names are compared in
  // lower case: "Ann#1" and "ann#1" are the same player.
  std::set<std::string> puuids, names;
  for (std::size_t i = 0; i < game.participants.size(); ++i) {
    const ParticipantRecord& p = game.participants[i];
    // Two players in one game never share an account, nor a Riot ID.
    if ((!p.puuid.empty() && !puuids.insert(p.puuid).second) ||
        (!p.summoner_name.empty() && !names.insert(ascii_lower(p.summoner_name)).second)) {
      return "a player (" + p.summoner_name + ") is in it twice";
    }
    for (const StatBound& bound : kStatBounds) {
      // The bound itself is allowed: 500 kills pass, 501 do not.
      if (stat_named(p, bound.name) > bound.most) {
        return "participants[" + std::to_string(i) + "]." + std::string(bound.name) + ": more than a game can hold (at most " +
               std::to_string(bound.most) + ")";
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::int64_t now_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<UploadBody> read_upload(std::string_view body, std::int64_t now_ms) {
  using R = Result<UploadBody>;
  // Tested before parsing, so an oversized body costs no parse; exactly 2097152 bytes still pass.
  if (body.size() > kMaxUploadBytes) {
    return R::failure(ErrorKind::kArgument, "the upload is larger than " + std::to_string(kMaxUploadBytes) + " bytes");
  }
  // Nesting is bounded while the text is read, before any tree is walked.
  auto parsed = parse_document(body);
  if (!parsed.ok()) return R::failure(ErrorKind::kParse, "the upload is not JSON: " + parsed.error());
  // `doc` and the pointers json_member takes from it refer into `parsed`, which must stay alive
  // and unchanged until the games are read.
  const Json& doc = parsed.value();
  if (!doc.is_object()) return R::failure(ErrorKind::kArgument, "the upload is not a JSON object");
  // Only checked for form: its value is not kept in the result.
  if (const Json* at = json_member(doc, "synced_at")) {
    if (!at->is_string() || at->get_ref<const std::string&>().size() > 64) {
      return R::failure(ErrorKind::kArgument, "synced_at: not a text of at most 64 bytes");
    }
  }
  UploadBody upload;
  if (const Json* player = json_member(doc, "player")) {
    if (Why why = read_member(*player, upload.player)) return R::failure(ErrorKind::kArgument, "player: " + *why);
  }
  const Json* matches = json_member(doc, "matches");
  if (matches == nullptr) return R::failure(ErrorKind::kArgument, "matches: missing");
  if (!matches->is_array()) return R::failure(ErrorKind::kArgument, "matches: not a list");
  if (matches->size() > kMaxUploadMatches) {
    return R::failure(ErrorKind::kArgument, "matches: " + std::to_string(matches->size()) + " games, more than " +
                                                std::to_string(kMaxUploadMatches));
  }
  upload.games.resize(matches->size());
  for (std::size_t i = 0; i < matches->size(); ++i) {
    UploadedGame& g = upload.games[i];
    // One malformed match refuses the whole upload, and the games already read are dropped with
    // it.
    if (Why why = read_match((*matches)[i], g, "matches[" + std::to_string(i) + "]")) {
      return R::failure(ErrorKind::kArgument, std::move(*why));
    }
    // Runs only once the match has been read in full, so it sees values already within the bounds
    // of form. A reason here does not end the loop.
    if (Why why = impossible(g.game, now_ms)) g.impossible = std::move(*why);
  }
  return R::success(std::move(upload));
}

}  // namespace rookbook::server
