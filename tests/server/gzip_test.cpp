// The server's gzip: what zlib's inflate reads back is the text, whole, for
// texts of every size the server compresses.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

#include "server/gzip.h"

namespace rookbook::server {
namespace {

// `packed` read back by zlib as gzip; `ended` says the stream ended exactly
// at the last byte, with its trailer checked by zlib.
struct Inflated {
  std::string text;
  bool ended = false;
};
Inflated inflated(const std::string& packed) {
  Inflated out;
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return out;  // gzip only, not zlib's own header
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int rc = Z_OK;
  char buffer[16384];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.text.append(buffer, sizeof buffer - z.avail_out);
  }
  out.ended = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return out;
}

std::string random_bytes(std::size_t n) {
  std::mt19937 random(20261218);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

TEST(Gzip, ZlibReadsBackEveryText) {
  constexpr std::size_t kMiB = 1024 * 1024;
  std::string statistics = R"({"players":[)";
  while (statistics.size() < kMiB) statistics += R"({"name":"Alice","games":12,"wins":7,"win_rate":58.3},)";
  statistics += "{}]}";
  const struct {
    const char* name;
    std::string text;
    double at_most;  // the packed size at most, as a share of the text's; 0: no bound
  } cases[] = {
      {"empty", "", 0},
      {"one byte", "x", 0},
      {"a small document", R"({"error":"not found"})", 0},
      {"100 KB of a document's blanks", R"({"players":[)" + std::string(100000, ' ') + "]}", 0.1},
      {"1 MiB of statistics", statistics, 0.1},
      {"1 MiB that does not compress", random_bytes(kMiB), 0},
      {"1 MiB of zero bytes", std::string(kMiB, '\0'), 0.01},
  };
  for (const auto& c : cases) {
    const std::string packed = gzip(c.text);
    ASSERT_GE(packed.size(), 18u) << c.name;  // gzip's header and trailer at least
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f) << c.name;
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b) << c.name;
    const Inflated back = inflated(packed);
    EXPECT_TRUE(back.ended) << c.name;
    EXPECT_EQ(back.text.size(), c.text.size()) << c.name;
    EXPECT_TRUE(back.text == c.text) << c.name;
    if (c.at_most > 0) EXPECT_LT(static_cast<double>(packed.size()), c.at_most * static_cast<double>(c.text.size())) << c.name;
  }
}

}  // namespace
}  // namespace rookbook::server
