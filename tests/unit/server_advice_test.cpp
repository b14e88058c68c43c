// What a player reads beneath a failed exchange with the group's server.

#include <gtest/gtest.h>

#include "community/errors.h"
#include "community/server.h"
#include "core/http.h"
#include "core/settings.h"

namespace rookbook {
namespace {

TEST(ServerAdvice, EachTroubleHasOneLineAPlayerCanActOn) {
  const struct {
    ServerTrouble trouble;
    const char* advice;
  } cases[] = {
      {ServerTrouble::kNoServer, "No server is set up yet: open Settings."},
      {ServerTrouble::kNoToken,
       "No access token is set for your group's server: open Settings and enter the one your group's admin gave you."},
      {ServerTrouble::kUnreachable,
       "The group's server at stats.example.org:8443 does not answer: check your internet connection, or ask your "
       "group's admin whether it is down."},
      {ServerTrouble::kUntrustedCertificate,
       "The group's server at stats.example.org:8443 shows a certificate this computer does not trust: ask your "
       "group's admin to renew it."},
      {ServerTrouble::kTokenRefused, "Your group's server refused the token: ask your group's admin for a new one."},
      {ServerTrouble::kServerFault,
       "Your group's server has a problem of its own: try again later, or tell your group's admin."},
      {ServerTrouble::kTooManyRequests, "Your group's server takes no more from you for now: try again later."},
      {ServerTrouble::kRejected,
       "Your group's server did not take the request: check its address in Settings, or ask your group's admin."},
      {ServerTrouble::kUnreadableAnswer,
       "The answer from stats.example.org:8443 could not be read: check the server's address in Settings, or ask "
       "your group's admin."},
      {ServerTrouble::kUnwritableUpload, "Your games could not be prepared for the upload: refresh, then sync again."},
  };
  for (const auto& c : cases) {
    const std::string text = advice(c.trouble, "https://stats.example.org:8443");
    EXPECT_EQ(text, c.advice);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Setting names are for administrators: a player opens Settings.
    EXPECT_EQ(text.find("ROOKBOOK_"), std::string::npos);
  }
}

TEST(ServerAdvice, StatusesAndFailuresPickTheirTrouble) {
  const struct {
    long status;
    ServerTrouble trouble;
  } statuses[] = {
      {401, ServerTrouble::kTokenRefused}, {403, ServerTrouble::kTokenRefused}, {500, ServerTrouble::kServerFault},
      {503, ServerTrouble::kServerFault},  {599, ServerTrouble::kServerFault},  {404, ServerTrouble::kRejected},
      {301, ServerTrouble::kRejected},     {429, ServerTrouble::kTooManyRequests},
  };
  for (const auto& c : statuses) EXPECT_EQ(trouble_of_status(c.status), c.trouble) << c.status;

  HttpFailure down{HttpFailure::Kind::kTransport, "Couldn't connect to server"};
  EXPECT_EQ(trouble_of_failure(down), ServerTrouble::kUnreachable);
  HttpFailure untrusted{HttpFailure::Kind::kTransport, "SSL certificate problem"};
  untrusted.untrusted_certificate = true;
  EXPECT_EQ(trouble_of_failure(untrusted), ServerTrouble::kUntrustedCertificate);
  EXPECT_EQ(trouble_of_failure({HttpFailure::Kind::kBody, "cut short"}), ServerTrouble::kUnreadableAnswer);
}

// Why the server takes no more for now, in its words: its error document's
// message, on one short line, or nothing to show.
TEST(ServerAdvice, TheServersMessageIsOneShortLine) {
  const struct {
    const char* name;
    std::string body;
    std::optional<std::string> message;
  } cases[] = {
      {"quota", R"({"error":"too_many_requests","message":"You have sent 100 new games today."})",
       "You have sent 100 new games today."},
      {"message alone", R"({"message":"  Try\r\nlater  "})", "Try later"},
      {"long", R"({"message":")" + std::string(500, 'x') + R"("})", std::string(197, 'x') + "\xE2\x80\xA6"},
      {"no message", R"({"error":"too_many_requests"})", std::nullopt},
      {"message not text", R"({"message":["a"]})", std::nullopt},
      {"message of blanks", R"({"message":" \t "})", std::nullopt},
      {"not an object", R"(["message"])", std::nullopt},
      {"not JSON", "Too Many Requests", std::nullopt},
      {"nested past the bound", std::string(200, '[') + std::string(200, ']'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(server_message(c.body), c.message) << c.name;
}

TEST(ServerAdvice, TheHostIsTheAddressAloneNeverMore) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://stats.example.org", "stats.example.org"},
      {"http://127.0.0.1:8080", "127.0.0.1:8080"},
      {"https://stats.example.org/api?token=secret", "stats.example.org"},
      {"https://user:secret@stats.example.org", "stats.example.org"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(server_host(c.url), c.host) << c.url;
}

TEST(ServerAdvice, TheAdviceIsTheErrorsLastLine) {
  Settings s;
  s.server_url = "https://stats.example.org";
  s.server_token = "secret-token";
  const Error e = advised(errors::server_status(500, "line one\nline two"), ServerTrouble::kServerFault, s);
  EXPECT_EQ(e.kind, ErrorKind::kServer);
  EXPECT_EQ(e.text.substr(0, e.text.rfind('\n')), "Server error (500): line one\nline two");
  EXPECT_EQ(e.text.substr(e.text.rfind('\n') + 1), advice(ServerTrouble::kServerFault, s.server_url));
  EXPECT_EQ(e.text.find("secret-token"), std::string::npos);

  Settings none;
  const auto missing = missing_configuration(none);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->text, "The community server is not configured\nNo server is set up yet: open Settings.");
  none.server_url = "https://stats.example.org";
  EXPECT_EQ(missing_configuration(none)->text.substr(0, missing_configuration(none)->text.find('\n')),
            "The community server's access token is not configured");
}

}  // namespace
}  // namespace rookbook
