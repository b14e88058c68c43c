// The whole transformation from documents to records: the input is
// {"games": [...], "details": {"<id>": document}, "account": "...", "puuid": "..."}.
#include <cstdint>
#include <string_view>
#include <string>

#include <nlohmann/json.hpp>

#include "core/fast_json.h"
#include "core/match_record.h"
#include "matches/match_history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the program reads the League Client's documents.
  rookbook::FastParser parser;
  const auto parsed = parser.parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  const rookbook::JsonElement doc = parsed.value().root();
  const auto games_member = rookbook::json_member(doc, "games");
  const auto games = games_member ? rookbook::json_array(*games_member) : std::nullopt;
  if (!games) return 0;
  // Inputs of another shape read as empty: the harness itself must never throw.
  const std::string account(rookbook::json_text(doc, "account").value_or(""));
  const std::string puuid(rookbook::json_text(doc, "puuid").value_or(""));
  const auto details = rookbook::json_member(doc, "details");
  // A detail arrives as its own document, as from the client, read into the
  // buffers of the one before.
  rookbook::FastParser detail_parser;
  rookbook::FastDocument detail_document;
  const auto records = rookbook::build_match_records(*games, account, puuid, [&](std::int64_t id) {
    const auto detail = details ? rookbook::json_member(*details, std::to_string(id)) : std::nullopt;
    if (!detail) return std::optional<rookbook::JsonElement>();
    auto reparsed = detail_parser.parse_into(simdjson::minify(*detail), detail_document);
    if (!reparsed.ok()) __builtin_trap();  // what was read once reads again
    return std::optional<rookbook::JsonElement>(reparsed.value());
  });
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i - 1].timestamp < records[i].timestamp) __builtin_trap();  // newest first
  }
  if (nlohmann::json::parse(rookbook::to_json(records), nullptr, false).is_discarded()) __builtin_trap();
  return 0;
}
