#pragma once
// The records that get_match_history returns to the page: one per game, each
// with a record per player. Their JSON keys, order and types are fixed: the
// page reads them, and the upload is made of them.
//
// Each statistic is declared once, in the participant's list. A game's record
// shows the signed-in player's own statistics by naming them (PLAYER) in its
// place among the game's fields; they are read from `MatchRecord::player`.
// The last column says what of each field the community server receives:
// kAsIs, the field as it is; kZeroDefault, a number other than 0, else 0;
// kPositiveIds, the ids greater than 0; kRecords, each participant's own
// upload; kNo, nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"

namespace rookbook {

// What the community server receives of a record's field (the last column below).
enum class Upload { kNo, kAsIs, kZeroDefault, kPositiveIds, kRecords };

#define ROOKBOOK_PARTICIPANT_RECORD_FIELDS(FIELD)                     \
  FIELD(std::string, summoner_name, {}, kAsIs)                        \
  FIELD(std::string, puuid, {}, kAsIs)                                \
  FIELD(std::string, champion, {}, kAsIs)                             \
  FIELD(std::int32_t, champion_id, {}, kAsIs)                         \
  FIELD(std::int32_t, team_id, {}, kAsIs)                             \
  FIELD(bool, win, {}, kAsIs)                                         \
  FIELD(std::int32_t, kills, {}, kAsIs)                               \
  FIELD(std::int32_t, deaths, {}, kAsIs)                              \
  FIELD(std::int32_t, assists, {}, kAsIs)                             \
  FIELD(std::int32_t, cs, {}, kAsIs)                                  \
  FIELD(std::int32_t, gold, {}, kAsIs)                                \
  FIELD(std::int32_t, damage, {}, kAsIs)                              \
  FIELD(std::int32_t, damage_taken, {}, kAsIs)                        \
  FIELD(std::int32_t, self_mitigated, {}, kAsIs)                      \
  FIELD(std::int32_t, healing, {}, kAsIs)                             \
  FIELD(std::int32_t, objective_damage, {}, kAsIs)                    \
  FIELD(std::int32_t, turret_damage, {}, kAsIs)                       \
  FIELD(std::int32_t, cc_score, {}, kAsIs)                            \
  FIELD(std::int32_t, largest_multikill, {}, kAsIs)                   \
  FIELD(std::int32_t, vision_score, {}, kAsIs)                        \
  FIELD(std::int32_t, level, {}, kAsIs)                               \
  FIELD(std::vector<std::int32_t>, items, {}, kPositiveIds)           \
  FIELD(std::vector<std::int32_t>, augments, {}, kPositiveIds)        \
  FIELD(std::string, kda, {}, kNo)                                    \
  FIELD(double, rating, {}, kNo)                                      \
  FIELD(bool, is_mvp, {}, kNo)                                        \
  FIELD(bool, is_ace, {}, kNo)                                        \
  FIELD(std::int32_t, perk_primary_style, {}, kZeroDefault)           \
  FIELD(std::int32_t, perk_sub_style, {}, kZeroDefault)               \
  FIELD(std::vector<std::int32_t>, perks, {}, kPositiveIds)           \
  FIELD(std::int32_t, double_kills, {}, kZeroDefault)                 \
  FIELD(std::int32_t, triple_kills, {}, kZeroDefault)                 \
  FIELD(std::int32_t, quadra_kills, {}, kZeroDefault)                 \
  FIELD(std::int32_t, penta_kills, {}, kZeroDefault)                  \
  FIELD(std::int32_t, killing_sprees, {}, kZeroDefault)               \
  FIELD(std::int32_t, largest_killing_spree, {}, kZeroDefault)        \
  FIELD(std::int32_t, longest_time_spent_living, {}, kZeroDefault)    \
  FIELD(std::int32_t, magic_damage_to_champions, {}, kZeroDefault)    \
  FIELD(std::int32_t, physical_damage_to_champions, {}, kZeroDefault) \
  FIELD(std::int32_t, true_damage_to_champions, {}, kZeroDefault)     \
  FIELD(std::int32_t, total_damage_dealt, {}, kZeroDefault)           \
  FIELD(std::int32_t, turret_kills, {}, kZeroDefault)                 \
  FIELD(std::int32_t, inhibitor_kills, {}, kZeroDefault)              \
  FIELD(std::int32_t, gold_spent, {}, kZeroDefault)

#define ROOKBOOK_MATCH_RECORD_FIELDS(FIELD, PLAYER)                                         \
  FIELD(std::int64_t, game_id, {}, kAsIs)                                                   \
  PLAYER(champion)                                                                          \
  PLAYER(champion_id)                                                                       \
  FIELD(std::string, game_mode, {}, kAsIs)                                                  \
  FIELD(std::string, game_type_label, {}, kNo)                                              \
  PLAYER(win)                                                                               \
  PLAYER(kills)                                                                             \
  PLAYER(deaths)                                                                            \
  PLAYER(assists)                                                                           \
  PLAYER(cs)                                                                                \
  PLAYER(gold)                                                                              \
  PLAYER(damage)                                                                            \
  PLAYER(damage_taken)                                                                      \
  PLAYER(cc_score)                                                                          \
  PLAYER(vision_score)                                                                      \
  FIELD(double, duration_minutes, {}, kAsIs)                                                \
  FIELD(std::int64_t, timestamp, {}, kAsIs)                                                 \
  PLAYER(kda)                                                                               \
  PLAYER(items)                                                                             \
  FIELD(std::vector<std::int32_t>, summoner_spells, (std::vector<std::int32_t>{0, 0}), kNo) \
  PLAYER(level)                                                                             \
  PLAYER(rating)                                                                            \
  FIELD(std::vector<ParticipantRecord>, participants, {}, kRecords)

struct ParticipantRecord {
  ROOKBOOK_PARTICIPANT_RECORD_FIELDS(ROOKBOOK_DECLARE_FIELD)
};

struct MatchRecord {
  ROOKBOOK_MATCH_RECORD_FIELDS(ROOKBOOK_DECLARE_FIELD, ROOKBOOK_NO_FIELD)
  // The signed-in player in this game, as among `participants` (or rebuilt
  // from the match list when the game's players do not include them).
  ParticipantRecord player;
};

void write_json(JsonWriter& w, const ParticipantRecord& p);
void write_json(JsonWriter& w, const MatchRecord& m);

// The game mode of a Practice Tool session. The client files such a session
// as a custom game, but it is one player alone: never a game of the group.
inline constexpr std::string_view kPracticeToolMode = "PRACTICETOOL";

// The compact JSON text exactly as the page receives it.
std::string to_json(const std::vector<MatchRecord>& matches);

}  // namespace rookbook
