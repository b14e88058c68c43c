#include "lcu/profile_record.h"

namespace rookbook {

void write_json(JsonWriter& w, const RankedQueue& record) {
  w.begin_object();
  ROOKBOOK_RANKED_QUEUE_FIELDS(ROOKBOOK_WRITE_FIELD)
  w.end_object();
}

void write_json(JsonWriter& w, const PlayerProfile& record) {
  w.begin_object();
  ROOKBOOK_PLAYER_PROFILE_FIELDS(ROOKBOOK_WRITE_FIELD)
  w.end_object();
}

std::string to_json(const PlayerProfile& p) {
  std::string out;
  out.reserve(256);
  JsonWriter w(out);
  write_json(w, p);
  return out;
}

}  // namespace rookbook
