// The upload re-writing: any JSON payload is written back compact, with
// sorted members, reading back to the same value.
#include <cstdint>

#include "community/community_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto doc = nlohmann::json::parse(data, data + size, nullptr, false);
  if (doc.is_discarded()) return 0;
  const auto upload = rookbook::prepare_upload(doc);
  if (!upload.ok()) return 0;
  if (nlohmann::json::parse(upload.value().body) != doc) __builtin_trap();
  return 0;
}
