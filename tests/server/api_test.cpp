// The server's answers apart from sockets: which encodings a client takes.

#include <gtest/gtest.h>

#include <zlib.h>

#include "server/api.h"
#include "server/rate_limit.h"

namespace rookbook::server {
namespace {

TEST(Encoding, WhoTakesGzip) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"", false},
      {"gzip", true},
      {"deflate, gzip, br, zstd", true},  // libcurl's list
      {"GZIP", true},
      {"br;q=1.0, gzip;q=0.8", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0.001", true},
      {"*", true},
      {"*;q=0", false},
      {"identity", false},
      {"x-gzip-not", false},
      {",,,", false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepts_gzip(c.header), c.gzip) << c.header;
}

TEST(Encoding, GzipReadsBack) {
  const std::string text = std::string(R"({"players":[)") + std::string(100000, ' ') + "]}";
  const std::string packed = gzip(text);
  EXPECT_LT(packed.size(), text.size() / 10);
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(text.size() + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(out, text);
}

TEST(RateLimit, AMinutesWorthThenEvenlyRefilled) {
  using namespace std::chrono_literals;
  const RateLimit::Clock::time_point t0{};
  RateLimit limit(3);  // one request every 20 s, three at once
  const struct {
    std::chrono::milliseconds at;
    std::int64_t member;
    std::int64_t wait;  // 0: taken
  } steps[] = {
      {0ms, 1, 0},      {0ms, 1, 0},      {0ms, 1, 0},
      {0ms, 1, 20},     // the bucket is empty: one comes back in 20 s
      {0ms, 2, 0},      // another member has a bucket of its own
      {5000ms, 1, 15},  // a refusal takes nothing
      {19999ms, 1, 1},  // whole seconds, never 0 while refused
      {20000ms, 1, 0},  {20000ms, 1, 20},
      {600000ms, 1, 0},  {600000ms, 1, 0}, {600000ms, 1, 0},  // a long pause fills it to three, no more
      {600000ms, 1, 20},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(limit.take(steps[i].member, t0 + steps[i].at), steps[i].wait) << "step " << i;
  }
  // A clock read late by another thread does not refill or fail.
  EXPECT_EQ(limit.take(1, t0 + 599000ms), 20);

  RateLimit none(0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(none.take(7, t0), 0);
}

TEST(RateLimit, BoundedInMembers) {
  RateLimit limit(1);
  const RateLimit::Clock::time_point t0{};
  for (std::int64_t m = 0; m < static_cast<std::int64_t>(RateLimit::kMaxMembers) * 3; ++m) {
    ASSERT_EQ(limit.take(m, t0), 0) << m;
  }
  // The last members' buckets are kept.
  EXPECT_GT(limit.take(static_cast<std::int64_t>(RateLimit::kMaxMembers) * 3 - 1, t0), 0);
}

}  // namespace
}  // namespace rookbook::server
