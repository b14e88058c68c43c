// The lockfile's reading rules, which need no file or process: built for both platforms.
#include "lcu/lockfile.h"

#include <gtest/gtest.h>

namespace rookbook {
namespace {

TEST(ParseLockfile, Table) {
  const struct {
    const char* text;
    bool parses;
    int port;
    const char* password;
  } cases[] = {
      {"LeagueClient:1234:2999:pa55word:https", true, 2999, "pa55word"},
      {"a:b:2999:pw", true, 2999, "pw"},
      {"a:b:2999:", true, 2999, ""},
      {"a:b:+2999:pw", true, 2999, "pw"},
      {"a:b:00080:pw", true, 80, "pw"},
      {"a:b:0:pw", false, 0, nullptr},  // nothing listens on port 0
      {"a:b:+0:pw", false, 0, nullptr},
      {"a:b:65535:pw", true, 65535, "pw"},
      {"a:b:2999:pw\n", true, 2999, "pw\n"},
      {"a:b:2999:pass:word", true, 2999, "pass"},
      {"::1:", true, 1, ""},
      {"a:b:65536:pw", false, 0, nullptr},
      {"a:b:-1:pw", false, 0, nullptr},
      {"a:b: 2999:pw", false, 0, nullptr},
      {"a:b:2999 :pw", false, 0, nullptr},
      {"a:b::pw", false, 0, nullptr},
      {"a:b:+:pw", false, 0, nullptr},
      {"a:b:++1:pw", false, 0, nullptr},
      {"a:b:29x9:pw", false, 0, nullptr},
      {"a:b:99999999999999999999:pw", false, 0, nullptr},
      {"a:b:2999", false, 0, nullptr},
      {"", false, 0, nullptr},
  };
  for (const auto& c : cases) {
    const auto info = parse_lockfile(c.text);
    ASSERT_EQ(info.has_value(), c.parses) << '"' << c.text << '"';
    if (!c.parses) continue;
    EXPECT_EQ(info->port, c.port) << c.text;
    EXPECT_EQ(info->password, c.password) << c.text;
  }
}

TEST(LockfileValues, BaseUrlAndAuthorization) {
  EXPECT_EQ(base_url({"x", 2999}), "https://127.0.0.1:2999");
  EXPECT_EQ(base_url({"x", 80}), "https://127.0.0.1:80");
  EXPECT_EQ(authorization({"", 1}), "Basic cmlvdDo=");                   // "riot:"
  EXPECT_EQ(authorization({"pa55word", 1}), "Basic cmlvdDpwYTU1d29yZA=="); // "riot:pa55word"
  EXPECT_EQ(authorization({"ü", 1}), "Basic cmlvdDrDvA==");               // UTF-8 bytes
}

}  // namespace
}  // namespace rookbook
