// The reading rules and build_participant on any JSON document: the input is
// a participant, or {"p": participant, "game": document}.
#include <cstdint>
#include <string>

#include "core/json_writer.h"
#include "matches/participant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto doc = nlohmann::json::parse(data, data + size, nullptr, false);
  if (doc.is_discarded()) return 0;
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const bool pair = doc.is_object() && doc.contains("p") && doc.contains("game");
  const rookbook::ParticipantRecord r =
      rookbook::build_participant(pair ? doc["p"] : doc, pair ? doc["game"] : kEmpty);
  std::string out;
  rookbook::JsonWriter w(out);
  rookbook::write_json(w, r);
  if (nlohmann::json::parse(out, nullptr, false).is_discarded()) __builtin_trap();  // always valid JSON
  return 0;
}
