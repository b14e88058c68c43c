#include "lcu/lockfile.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "support/files.h"

namespace rookbook {
namespace {

using testing_support::make_temp_dir;
using testing_support::write_text;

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
  const PortProbe answering = [](std::uint16_t) { return true; };

  EXPECT_EQ(find_lockfile(fixed, no_processes, answering), std::nullopt);
  EXPECT_EQ(scans, 1) << "the scan runs once all fixed locations failed";

  write_text(fixed[0], "");                    // empty: skipped
  write_text(fixed[1], "a:b:1:\xff\xfe");      // not UTF-8: skipped
  write_text(fixed[2], "third:1:2:pw:https");  // first usable one
  write_text(fixed[3], "fourth:1:2:pw:https");
  EXPECT_EQ(find_lockfile(fixed, no_processes, answering), "third:1:2:pw:https");
  EXPECT_EQ(scans, 1) << "no scan when a fixed location answered";

  write_text(fixed[0], "first:1:2:pw");  // an earlier one wins
  EXPECT_EQ(find_lockfile(fixed, no_processes, answering), "first:1:2:pw");
  write_text(fixed[0], "first:1:0:pw");  // unless its port cannot answer
  EXPECT_EQ(find_lockfile(fixed, no_processes, answering), "third:1:2:pw:https");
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

// Anything but a small regular file counts as no lockfile, is said once on
// standard error, and costs no time: the next candidate is still found.
TEST_F(FindLockfile, UnusableFilesCountAsNoLockfileAndAreSaidOnce) {
  write_text(at("good/lockfile"), "good:1:2:pw");
  struct Row {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    std::string said;  // the end of the line on standard error; "" for silence
  };
  std::vector<Row> rows;
  for (const auto& f : testing_support::unusable_files()) {
    rows.push_back({f.name, f.make, testing_support::unusable_file_problem(f, kMaxLockfileBytes)});
  }
  rows.push_back({"one byte over the bound", [](const auto& p) { write_text(p, "a:b:1:" + std::string(4091, 'x')); },
                  "is larger than the limit of 4096 bytes"});
  rows.push_back({"dangling link", [](const auto& p) { std::filesystem::create_symlink("/nonexistent/lockfile", p); }, ""});
  rows.push_back({"empty", [](const auto& p) { write_text(p, ""); }, ""});
  alarm(10);  // a lookup that blocks (a FIFO waiting for a writer) ends the test here
  for (const auto& c : rows) {
    const auto folder = at(c.name);
    std::filesystem::create_directories(folder);
    c.make(folder / "lockfile");
    const std::vector<ProcessEntry> processes{{"LeagueClientUx", folder / "LeagueClientUx"},
                                              {"LeagueClientUx", at("good/LeagueClientUx")}};
    for (int look = 0; look < 2; ++look) {
      ::testing::internal::CaptureStderr();
      const auto started = std::chrono::steady_clock::now();
      const auto found = find_lockfile({}, [&] { return processes; }, [](std::uint16_t) { return true; });
      const auto took = std::chrono::steady_clock::now() - started;
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(found, "good:1:2:pw") << c.name;
      EXPECT_LT(took, std::chrono::milliseconds(100)) << c.name;
      if (look == 1 || c.said.empty()) {
        EXPECT_EQ(said, "") << c.name << (look == 1 ? ": said again" : "");
      } else {
        EXPECT_EQ(said, "the lockfile " + (folder / "lockfile").string() + " " + c.said + "; it counts as no lockfile\n")
            << c.name;
      }
    }
  }
  alarm(0);
}

// A TCP port on 127.0.0.1 that accepts, or one that refuses (just let go of).
class Port {
 public:
  explicit Port(bool listening) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    number_ = ntohs(address.sin_port);
    if (listening) {
      listen(fd_, 4);
    } else {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Port() {
    if (fd_ >= 0) close(fd_);
  }
  std::string lockfile() const { return "LeagueClient:1:" + std::to_string(number_) + ":pw:https"; }

 private:
  int fd_ = -1;
  int number_ = 0;
};

// With two processes named like the client, one whose port refuses gives way
// to the next, at the cost of a refused connect on the loopback.
TEST_F(FindLockfile, ACandidateWhosePortRefusesGivesWayToTheNext) {
  const Port answering(true), refusing(false);
  const struct {
    const char* name;
    std::string first, second;
    std::string expected;
  } cases[] = {
      {"first refuses", refusing.lockfile(), answering.lockfile(), answering.lockfile()},
      {"first answers", answering.lockfile(), refusing.lockfile(), answering.lockfile()},
      {"port 0 first", "LeagueClient:1:0:pw:https", answering.lockfile(), answering.lockfile()},
      {"unparsable first", "LeagueClient:1:x:pw:https", answering.lockfile(), answering.lockfile()},
      // The caller then reports the refused connection, as it did before.
      {"both refuse", refusing.lockfile(), "LeagueClient:1:0:pw:https", refusing.lockfile()},
  };
  for (const auto& c : cases) {
    const auto folder = at(c.name);
    write_text(folder / "1/lockfile", c.first);
    write_text(folder / "2/lockfile", c.second);
    const std::vector<ProcessEntry> processes{{"LeagueClientUx", folder / "1/x"}, {"LeagueClientUx", folder / "2/x"}};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(find_lockfile({}, [&] { return processes; }), c.expected) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200)) << c.name;
  }
}

// Every command looks the client up: the usual lone client, even as several
// processes in one folder, costs no connection.
TEST_F(FindLockfile, ALoneCandidateIsNotProbed) {
  const auto folder = at("lone");
  write_text(folder / "lockfile", "LeagueClient:1:2999:pw:https");
  const std::vector<ProcessEntry> processes{{"LeagueClient", folder / "a"}, {"LeagueClientUx", folder / "b"},
                                            {"LeagueClientUxRender", folder / "c"}};
  int probes = 0;
  const PortProbe counting = [&](std::uint16_t) { return ++probes, false; };
  EXPECT_EQ(find_lockfile({}, [&] { return processes; }, counting), "LeagueClient:1:2999:pw:https");
  EXPECT_EQ(probes, 0);
}

}  // namespace
}  // namespace rookbook
