// The server's configuration: its file, its command-line options, and what
// either refuses.

#include <gtest/gtest.h>

#include "server/config.h"

namespace rookbook::server {
namespace {

TEST(Config, AFileSetsEachOption) {
  ServerConfig c;
  const auto why = read_config(c,
                               "# the group's server\n"
                               "\n"
                               "listen = 0.0.0.0:9000\r\n"
                               "  timeout=30  \n"
                               "threads = 4\n"
                               "count = 5v5\n"
                               "rate = 0\n"
                               "tls-certificate = /etc/rookbook-server/cert.pem\n"
                               "tls-key = /etc/rookbook-server/key.pem\n"
                               "webhook = https://discord.com/api/webhooks/1/abc\n");
  ASSERT_FALSE(why) << *why;
  EXPECT_EQ(c.address, "0.0.0.0");
  EXPECT_EQ(c.port, 9000);
  EXPECT_EQ(c.timeout, std::chrono::seconds(30));
  EXPECT_EQ(c.threads, 4);
  EXPECT_EQ(c.count, CountRule::kFiveVersusFive);
  EXPECT_EQ(c.rate_per_minute, 0);
  EXPECT_EQ(c.tls_certificate, "/etc/rookbook-server/cert.pem");
  EXPECT_EQ(c.tls_key, "/etc/rookbook-server/key.pem");
  EXPECT_EQ(c.webhook, "https://discord.com/api/webhooks/1/abc");
}

TEST(Config, AnUnusableLineIsNamedByItsNumber) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"listen = 127.0.0.1:8080\nthreads 4\n", "line 2: not of the form key = value"},
      {"colour = red\n", "line 1: there is no option colour"},
      {"listen = nowhere\n", "line 1: listen takes ADDRESS:PORT, such as 127.0.0.1:8080"},
      {"listen = 127.0.0.1:70000\n", "line 1: listen takes ADDRESS:PORT, such as 127.0.0.1:8080"},
      {"timeout = 0\n", "line 1: timeout takes a number of seconds from 1 to 3600"},
      {"threads = 2x\n", "line 1: threads takes a number from 1 to 64"},
      {"count = everything\n", "line 1: count takes the name of a rule: 5v5 or 5v5+1v1"},
      {"rate = -1\n", "line 1: rate takes the requests a member may make in a minute, from 0 (no limit) to 100000"},
      {"webhook = http://example.com/hook\n", "line 1: webhook takes an https:// address"},
  };
  for (const auto& c : cases) {
    ServerConfig config;
    const auto why = read_config(config, c.text);
    ASSERT_TRUE(why) << c.text;
    EXPECT_EQ(*why, c.reason) << c.text;
  }
}

TEST(Config, TheWebhookIsNeverTakenFromTheCommandLine) {
  ServerConfig c;
  const auto why = set_option(c, "webhook", "https://discord.com/api/webhooks/1/abc", false);
  ASSERT_TRUE(why);
  EXPECT_EQ(c.webhook, "");
  EXPECT_FALSE(set_option(c, "rate", "30", false));
  EXPECT_EQ(c.rate_per_minute, 30);
}

}  // namespace
}  // namespace rookbook::server
