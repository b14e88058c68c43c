// The reading rules and build_participant on any JSON document: the input is
// a participant, or {"p": participant, "game": document}.
#include <cstdint>
#include <string_view>
#include <string>

#include "core/json_document.h"
#include "core/json_writer.h"
#include "matches/participant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the program reads every outside document: with its nesting bounded.
  const auto parsed = rookbook::parse_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  const nlohmann::json& doc = parsed.value();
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
