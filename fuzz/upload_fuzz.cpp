// The upload: any JSON payload is written compact, with sorted members,
// reading back to the upload document made of it; making the upload of an
// upload changes nothing. Read as the server's answer to that upload, the
// same bytes refuse only games it carried, each once, each with a reason
// that is one short line of text.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "community/server.h"
#include "community/sync.h"
#include "core/json_document.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the program reads every outside document: with its nesting bounded.
  const auto parsed = rookbook::parse_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  const nlohmann::json& doc = parsed.value();
  const auto upload = rookbook::prepare_upload(doc);
  if (!upload.ok()) return 0;
  const nlohmann::json sent = nlohmann::json::parse(upload.value().body);
  if (sent != rookbook::upload_document(doc)) __builtin_trap();
  if (rookbook::upload_document(sent) != sent) __builtin_trap();

  const auto refused = rookbook::refused_games(std::string_view(reinterpret_cast<const char*>(data), size), sent);
  const nlohmann::json* matches = sent.is_object() && sent.contains("matches") ? &sent["matches"] : nullptr;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const auto& r = refused[i];
    const bool carried = matches != nullptr && matches->is_array() &&
                         std::any_of(matches->begin(), matches->end(), [&](const nlohmann::json& m) {
                           return m.is_object() && m.contains("game_id") && m["game_id"] == r.game_id;
                         });
    if (!carried) __builtin_trap();
    for (std::size_t j = 0; j < i; ++j) {
      if (refused[j].game_id == r.game_id) __builtin_trap();
    }
    if (r.reason.empty() || r.reason.size() > rookbook::kMaxServerWordsBytes) __builtin_trap();
    if (!rookbook::is_valid_utf8(r.reason) || rookbook::one_line(r.reason, rookbook::kMaxServerWordsBytes) != r.reason) {
      __builtin_trap();
    }
  }
  return 0;
}
