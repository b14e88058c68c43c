// The bounded document parser on any text: it never crashes, never accepts a
// document nested past its bound, and what it accepts writes back to text
// that parses to the same value.
#include <cstdint>
#include <string_view>

#include "core/json_document.h"

namespace {

int depth_of(const nlohmann::json& v) {
  int deepest = 0;
  if (v.is_structured()) {
    for (const auto& child : v) deepest = std::max(deepest, depth_of(child));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = rookbook::parse_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) {
    if (parsed.error().empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  if (depth_of(parsed.value()) > rookbook::kMaxDocumentDepth) __builtin_trap();
  const auto again = rookbook::parse_document(parsed.value().dump());
  if (!again.ok() || again.value() != parsed.value()) __builtin_trap();
  return 0;
}
