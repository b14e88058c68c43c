// The reading rules and build_participant on any JSON document: the input is
// a participant, or {"p": participant, "game": document}.
#include <cstdint>
#include <string_view>
#include <string>

#include <nlohmann/json.hpp>

#include "core/fast_json.h"
#include "core/json_writer.h"
#include "matches/participant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the program reads the League Client's documents.
  rookbook::FastParser parser;
  const auto parsed = parser.parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  const rookbook::JsonElement doc = parsed.value().root();
  const auto p = rookbook::json_member(doc, "p");
  const auto game = rookbook::json_member(doc, "game");
  const bool pair = p && game;
  const rookbook::ParticipantRecord r =
      rookbook::build_participant(pair ? *p : doc, pair ? *game : rookbook::json_null());
  std::string out;
  rookbook::JsonWriter w(out);
  rookbook::write_json(w, r);
  if (nlohmann::json::parse(out, nullptr, false).is_discarded()) __builtin_trap();  // always valid JSON
  return 0;
}
