/*
 * Defines the two plain records in which a match history is held and declares the functions that
 * write them as JSON. Each record's fields stand in one macro list, which applies the macro it is
 * handed to a type, a name and a default value per field, so the struct and other code that walks
 * the fields can share a single list. A MatchRecord holds its ParticipantRecords by value, so
 * copying or moving a match takes its players along.
 */
#pragma once
// The records that get_match_history returns to the page: one per game, each
// with a record per player. Their JSON keys, order and types are fixed: the
// page and the upload read them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/record.h"

namespace rookbook {

// The default {} means zero, false, or an empty string or list. The backslashes join the list into
// one logical line: each line but the last needs one as its final character, and a // comment
// among the entries would swallow those after it. build_participant assigns the fields by name, so
// a field added here stays at its default until a line there fills it.
#define ROOKBOOK_PARTICIPANT_RECORD_FIELDS(FIELD)       \
  FIELD(std::string, summoner_name, {})                 \
  FIELD(std::string, puuid, {})                         \
  FIELD(std::string, champion, {})                      \
  FIELD(std::int32_t, champion_id, {})                  \
  FIELD(std::int32_t, team_id, {})                      \
  FIELD(bool, win, {})                                  \
  FIELD(std::int32_t, kills, {})                        \
  FIELD(std::int32_t, deaths, {})                       \
  FIELD(std::int32_t, assists, {})                      \
  FIELD(std::int32_t, cs, {})                           \
  FIELD(std::int32_t, gold, {})                         \
  FIELD(std::int32_t, damage, {})                       \
  FIELD(std::int32_t, damage_taken, {})                 \
  FIELD(std::int32_t, self_mitigated, {})               \
  FIELD(std::int32_t, healing, {})                      \
  FIELD(std::int32_t, objective_damage, {})             \
  FIELD(std::int32_t, turret_damage, {})                \
  FIELD(std::int32_t, cc_score, {})                     \
  FIELD(std::int32_t, largest_multikill, {})            \
  FIELD(std::int32_t, vision_score, {})                 \
  FIELD(std::int32_t, level, {})                        \
  FIELD(std::vector<std::int32_t>, items, {})           \
  FIELD(std::vector<std::int32_t>, augments, {})        \
  FIELD(std::string, kda, {})                           \
  FIELD(double, rating, {})                             \
  FIELD(bool, is_mvp, {})                               \
  FIELD(bool, is_ace, {})                               \
  FIELD(std::int32_t, perk_primary_style, {})           \
  FIELD(std::int32_t, perk_sub_style, {})               \
  FIELD(std::vector<std::int32_t>, perks, {})           \
  FIELD(std::int32_t, double_kills, {})                 \
  FIELD(std::int32_t, triple_kills, {})                 \
  FIELD(std::int32_t, quadra_kills, {})                 \
  FIELD(std::int32_t, penta_kills, {})                  \
  FIELD(std::int32_t, killing_sprees, {})               \
  FIELD(std::int32_t, largest_killing_spree, {})        \
  FIELD(std::int32_t, longest_time_spent_living, {})    \
  FIELD(std::int32_t, magic_damage_to_champions, {})    \
  FIELD(std::int32_t, physical_damage_to_champions, {}) \
  FIELD(std::int32_t, true_damage_to_champions, {})     \
  FIELD(std::int32_t, total_damage_dealt, {})           \
  FIELD(std::int32_t, turret_kills, {})                 \
  FIELD(std::int32_t, inhibitor_kills, {})              \
  FIELD(std::int32_t, gold_spent, {})

// The default of summoner_spells is in parentheses because braces do not protect a comma from the
// preprocessor: a bare {0, 0} would arrive as two macro arguments. It makes a list of two zeros,
// so an unfilled record still has two entries, unlike items, which starts empty. The list may name
// ParticipantRecord before that struct exists, since nothing is compiled until the macro is
// expanded below.
#define ROOKBOOK_MATCH_RECORD_FIELDS(FIELD)                                            \
  FIELD(std::int64_t, game_id, {})                                                     \
  FIELD(std::string, champion, {})                                                     \
  FIELD(std::int32_t, champion_id, {})                                                 \
  FIELD(std::string, game_mode, {})                                                    \
  FIELD(std::string, game_type_label, {})                                              \
  FIELD(bool, win, {})                                                                 \
  FIELD(std::int32_t, kills, {})                                                       \
  FIELD(std::int32_t, deaths, {})                                                      \
  FIELD(std::int32_t, assists, {})                                                     \
  FIELD(std::int32_t, cs, {})                                                          \
  FIELD(std::int32_t, gold, {})                                                        \
  FIELD(std::int32_t, damage, {})                                                      \
  FIELD(std::int32_t, damage_taken, {})                                                \
  FIELD(std::int32_t, cc_score, {})                                                    \
  FIELD(std::int32_t, vision_score, {})                                                \
  FIELD(double, duration_minutes, {})                                                  \
  FIELD(std::int64_t, timestamp, {})                                                   \
  FIELD(std::string, kda, {})                                                          \
  FIELD(std::vector<std::int32_t>, items, {})                                          \
  FIELD(std::vector<std::int32_t>, summoner_spells, (std::vector<std::int32_t>{0, 0})) \
  FIELD(std::int32_t, level, {})                                                       \
  FIELD(double, rating, {})                                                            \
  FIELD(std::vector<ParticipantRecord>, participants, {})

// Must be defined ahead of MatchRecord, whose participants field names this type.
struct ParticipantRecord {
  ROOKBOOK_PARTICIPANT_RECORD_FIELDS(ROOKBOOK_DECLARE_FIELD)
};

struct MatchRecord {
  // Members are declared in list order, which is also the order of their initialization and of any
  // positional initializer, so moving an entry changes more than the layout of the list.
  ROOKBOOK_MATCH_RECORD_FIELDS(ROOKBOOK_DECLARE_FIELD)
};

// The overloads share one name so that the argument's type picks the writer. They stand in the
// records' own namespace, where argument-dependent lookup finds them from generic code that writes
// a value of either type.
void write_json(JsonWriter& w, const ParticipantRecord& p);
void write_json(JsonWriter& w, const MatchRecord& m);

// The compact JSON text exactly as the page receives it.
std::string to_json(const std::vector<MatchRecord>& matches);

}  // namespace rookbook
