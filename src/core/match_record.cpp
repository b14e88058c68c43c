/*
 * Writes match histories as JSON by expanding the field lists, so keys follow the order of the
 * lists.
 */
#include "core/match_record.h"

namespace rookbook {

void write_json(JsonWriter& w, const ParticipantRecord& record) {
  w.begin_object();
  ROOKBOOK_PARTICIPANT_RECORD_FIELDS(ROOKBOOK_WRITE_FIELD)
  w.end_object();
}

void write_json(JsonWriter& w, const MatchRecord& record) {
  w.begin_object();
  // PLAYER(kills) writes the key kills from record.player.kills, directly among the game's own
  // keys.
  #define ROOKBOOK_WRITE_PLAYER_FIELD(name) w.field(JsonName(#name), record.player.name);
  ROOKBOOK_MATCH_RECORD_FIELDS(ROOKBOOK_WRITE_FIELD, ROOKBOOK_WRITE_PLAYER_FIELD)
#undef ROOKBOOK_WRITE_PLAYER_FIELD
  w.end_object();
}

std::string to_json(const std::vector<MatchRecord>& matches) {
  std::string out;
  // A participant writes about 900 bytes; reserving avoids regrowth on large histories.
  std::size_t estimate = 2;
  // Only a size hint: ten participants add 9600 bytes, and longer text still grows the string.
  for (const MatchRecord& m : matches) estimate += 600 + 900 * m.participants.size();
  out.reserve(estimate);
  JsonWriter w(out);
  w.value(matches);
  return out;
}

}  // namespace rookbook
