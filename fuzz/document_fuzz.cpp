// The bounded document parser on any text: it never crashes, never accepts a
// document nested past its bound, and what it accepts writes back to text
// that parses to the same value. The fast parser accepts and refuses exactly
// the same documents, in the same words, and holds the same value.
#include <cstdint>
#include <string_view>

#include "core/fast_json.h"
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
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = rookbook::parse_document(text);
  rookbook::FastParser fast_parser;
  const auto fast = fast_parser.parse(text);
  if (fast.ok() != parsed.ok()) __builtin_trap();
  if (!parsed.ok()) {
    if (parsed.error().empty()) __builtin_trap();  // every refusal says why
    if (fast.error() != parsed.error()) __builtin_trap();
    return 0;
  }
  // The same value: the fast document written out reads back to the tree.
  const auto fast_value = rookbook::parse_document(simdjson::minify(fast.value().root()));
  if (!fast_value.ok() || fast_value.value() != parsed.value()) __builtin_trap();
  if (depth_of(parsed.value()) > rookbook::kMaxDocumentDepth) __builtin_trap();
  const auto again = rookbook::parse_document(parsed.value().dump());
  if (!again.ok() || again.value() != parsed.value()) __builtin_trap();
  return 0;
}
