// The upload: any JSON payload is written compact, with sorted members,
// reading back to the upload document made of it; making the upload of an
// upload changes nothing.
#include <cstdint>
#include <string_view>

#include "core/json_document.h"
#include "community/sync.h"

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
  return 0;
}
