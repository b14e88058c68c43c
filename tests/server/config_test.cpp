// The server's configuration: its file, its command-line options, and what
// either refuses.

#include <gtest/gtest.h>

#include "server/config.h"

namespace rookbook::server {
namespace {

// Feeds configuration text to read_config and single options to set_option, then checks the
// ServerConfig they fill. Both return an optional: empty when the input is accepted, otherwise the
// reason, which read_config begins with the line's number. Refusals are compared as whole
// sentences, so a changed range or wording in the server needs the same change in the table here.
// Each case starts from a fresh config, so nothing carries over.
TEST(Config, AFileSetsEachOption) {
  ServerConfig c;
  // Besides the values, the text covers what the reader must tolerate: a # line, a blank line, a
  // CRLF ending, which must not spoil the port, and spaces or none around the key, the = and the
  // value.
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
                               "webhook = https://discord.com/api/webhooks/1/abc\n"
                               "confirmations = 2\n"
                               "min-games = 5\n"
                               "games-per-day = 0\n");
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
  EXPECT_EQ(c.rules.confirmations, 2);
  EXPECT_EQ(c.min_games, 5);
  EXPECT_EQ(c.rules.daily_new_games, 0);
}

// Without a word from the admin: one member's copy counts, three games rank
// a player, and a member may send 200 new games a day.
TEST(Config, TheRecordsDefaults) {
  const ServerConfig c;
  EXPECT_EQ(c.rules.confirmations, 1);
  EXPECT_EQ(c.min_games, 3);
  EXPECT_EQ(c.rules.daily_new_games, 200);
}

// Limits are probed from just outside: confirmations refuses 0 and 11 for a range of 1 to 10. The
// value 2x shows that a number must fill the whole value. The first case has a good line before
// the bad one, so the number reported is 2.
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
      {"confirmations = 0\n", "line 1: confirmations takes the members who must send a game before it counts, from 1 to 10"},
      {"confirmations = 11\n", "line 1: confirmations takes the members who must send a game before it counts, from 1 to 10"},
      {"min-games = 0\n", "line 1: min-games takes the counted games a player needs to be ranked, from 1 to 1000"},
      {"games-per-day = -1\n",
       "line 1: games-per-day takes the new games a member may send in a day, from 0 (no limit) to 100000"},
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
  // The first test accepts this same address from a file, so it is the last argument, false, that
  // gets it refused here.
  const auto why = set_option(c, "webhook", "https://discord.com/api/webhooks/1/abc", false);
  ASSERT_TRUE(why);
  EXPECT_EQ(c.webhook, "");
  // The same false lets rate through, so the refusal is not for options in general.
  EXPECT_FALSE(set_option(c, "rate", "30", false));
  EXPECT_EQ(c.rate_per_minute, 30);
}

}  // namespace
}  // namespace rookbook::server
