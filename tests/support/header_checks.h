#pragma once
// What a test of either HTTP backend checks of the answer to a header block
// within the bounds or past them (the stand-ins' faults "headers" and
// "filler_headers").

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/http.h"

namespace rookbook::testing_support {

inline const std::string kHeadersRefused = "the response's headers pass the limit of 128 fields or 64 KiB";

// `accepted`: the block was within the bounds; `named`: it held the named
// fields (Retry-After: 7 and a spaced X-Spaced) rather than 100-byte fillers.
inline void expect_header_block(const HttpResponse& r, bool accepted, bool named) {
  if (!accepted) {
    // Refused whole, as if no answer had come.
    ASSERT_FALSE(r.completed());
    EXPECT_EQ(r.failure->kind, HttpFailure::Kind::kTransport);
    EXPECT_EQ(r.failure->description, kHeadersRefused);
    EXPECT_FALSE(r.responded());
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
    return;
  }
  ASSERT_TRUE(r.completed()) << r.failure->description;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("X-Missing"), std::nullopt);
  if (named) {
    EXPECT_EQ(r.header("retry-after"), "7");
    EXPECT_EQ(r.header("RETRY-AFTER"), "7");
    EXPECT_EQ(r.header("X-Spaced"), "a  b");
  } else {
    EXPECT_EQ(r.header("x-filler-100"), std::string(100, 'x'));
  }
}

}  // namespace rookbook::testing_support
