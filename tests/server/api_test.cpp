// The server's answers apart from sockets: which encodings a client takes.

#include <gtest/gtest.h>

#include <zlib.h>

#include "server/api.h"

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

}  // namespace
}  // namespace rookbook::server
