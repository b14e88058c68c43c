#pragma once
// A test's own document, read by the parser that reads the League Client's
// large documents; its elements live as long as the returned document.

#include <nlohmann/json.hpp>

#include "core/fast_json.h"

namespace rookbook::testing_support {

inline FastDocument fast_document(const nlohmann::json& document) {
  FastParser parser;
  return std::move(parser.parse(document.dump())).value();
}

}  // namespace rookbook::testing_support
