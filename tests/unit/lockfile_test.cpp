#include "lcu/lockfile.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace rookbook {
namespace {

using testing_support::make_temp_dir;
using testing_support::write_text;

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
      {"a:b:0:pw", true, 0, "pw"},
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

class FindLockfile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("rookbook-find-"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path at(const std::string& name) { return dir_ / name; }

  std::filesystem::path dir_;
};

TEST_F(FindLockfile, FixedLocationsInOrderSkippingEmptyAndInvalidFiles) {
  const std::vector<std::filesystem::path> fixed{at("1/lockfile"), at("2/lockfile"), at("3/lockfile"),
                                                 at("4/lockfile")};
  int scans = 0;
  const ProcessLister no_processes = [&] {
    ++scans;
    return std::vector<ProcessEntry>{};
  };

  EXPECT_EQ(find_lockfile(fixed, no_processes), std::nullopt);
  EXPECT_EQ(scans, 1) << "the scan runs once all fixed locations failed";

  write_text(fixed[0], "");                    // empty: skipped
  write_text(fixed[1], "a:b:1:\xff\xfe");      // not UTF-8: skipped
  write_text(fixed[2], "third:1:2:pw:https");  // first usable one
  write_text(fixed[3], "fourth:1:2:pw:https");
  EXPECT_EQ(find_lockfile(fixed, no_processes), "third:1:2:pw:https");
  EXPECT_EQ(scans, 1) << "no scan when a fixed location answered";

  write_text(fixed[0], "first:1:2:pw");  // an earlier one wins, even if it would not parse
  EXPECT_EQ(find_lockfile(fixed, no_processes), "first:1:2:pw");
}

TEST_F(FindLockfile, RelativeFixedLocationsNeverResolveAgainstTheWorkingFolder) {
  const auto previous = std::filesystem::current_path();
  write_text(at("C:/Riot Games/League of Legends/lockfile"), "planted:1:2:pw");
  std::filesystem::current_path(dir_);
  const auto found = find_lockfile(fixed_lockfile_locations(), [] { return std::vector<ProcessEntry>{}; });
  std::filesystem::current_path(previous);
#ifndef _WIN32
  EXPECT_EQ(found, std::nullopt);
#endif
}

TEST_F(FindLockfile, ProcessScanMatchesTheNameFragmentInAnyCase) {
  write_text(at("good/lockfile"), "good:1:2:pw");
  write_text(at("other/lockfile"), "other:1:2:pw");
  write_text(at("empty/lockfile"), "");
  const struct {
    std::vector<ProcessEntry> processes;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"LeagueClientUx.exe", at("good/LeagueClientUx.exe")}}, "good:1:2:pw"},
      {{{"LEAGUECLIENT", at("good/x")}}, "good:1:2:pw"},
      {{{"myleagueclientthing", at("good/x")}}, "good:1:2:pw"},
      {{{"League Client", at("good/x")}}, std::nullopt},
      {{{"League-Client.exe", at("good/x")}}, std::nullopt},
      {{{"LeagueClient", ""}}, std::nullopt},                 // path unknown
      {{{"LeagueClient", "LeagueClient"}}, std::nullopt},     // no parent folder
      {{{"LeagueClient", at("empty/x")}, {"LeagueClientUx", at("other/x")}}, "other:1:2:pw"},
      {{{"RiotClientServices", at("good/x")}, {"LeagueClient", at("other/x")}}, "other:1:2:pw"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_lockfile({}, [&] { return c.processes; }), c.expected) << c.processes.front().name;
  }
}

}  // namespace
}  // namespace rookbook
