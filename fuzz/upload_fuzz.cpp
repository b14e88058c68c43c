// The upload re-writing: any JSON payload is written back compact, with
// sorted members, reading back to the same value.
#include <cstdint>
#include <string_view>

#include "core/json_document.h"
#include "community/community_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the program reads every outside document: with its nesting bounded.
  const auto parsed = rookbook::parse_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  const nlohmann::json& doc = parsed.value();
  const auto upload = rookbook::prepare_upload(doc);
  if (!upload.ok()) return 0;
  if (nlohmann::json::parse(upload.value().body) != doc) __builtin_trap();
  return 0;
}
