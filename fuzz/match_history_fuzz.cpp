// The whole transformation from documents to records: the input is
// {"games": [...], "details": {"<id>": document}, "account": "...", "puuid": "..."}.
#include <cstdint>
#include <string_view>
#include <string>

#include "core/json_document.h"
#include "matches/match_record.h"
#include "matches/match_history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the program reads every outside document: with its nesting bounded.
  const auto parsed = rookbook::parse_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  const nlohmann::json& doc = parsed.value();
  if (!doc.is_object() || !doc.contains("games") || !doc["games"].is_array()) return 0;
  // Inputs of another shape are skipped: the harness itself must never throw.
  const auto text = [&](const char* key) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string account = text("account");
  const std::string puuid = text("puuid");
  const auto found = doc.find("details");
  const nlohmann::json details = found != doc.end() ? *found : nlohmann::json::object();
  const auto records = rookbook::build_match_records(doc["games"], account, puuid, [&](std::int64_t id) {
    const auto it = details.is_object() ? details.find(std::to_string(id)) : details.end();
    return it == details.end() ? std::nullopt : std::optional<nlohmann::json>(*it);
  });
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i - 1].timestamp < records[i].timestamp) __builtin_trap();  // newest first
  }
  if (nlohmann::json::parse(rookbook::to_json(records), nullptr, false).is_discarded()) __builtin_trap();
  return 0;
}
