#pragma once
// Documents from outside (the League Client, Data Dragon, the community
// server, the page's arguments, the settings file) are parsed here and only
// here, with their nesting bounded while they are read. Everything later that
// walks a document (copies, writing, comparison) recurses once per level, so
// the bound is what keeps a hostile document from exhausting the stack.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace rookbook {

// Real documents nest less than ten deep; the League Client's deepest is six.
inline constexpr int kMaxDocumentDepth = 128;

// The parsed document, or the parser's description of what is wrong:
// nlohmann::json's own words for a syntax error, or a text naming the
// nesting limit.
Result<nlohmann::json> parse_document(std::string_view text);

}  // namespace rookbook
