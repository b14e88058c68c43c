// The Discord webhook: the summary's text, and the server as a real process
// posting to a stand-in receiver on 127.0.0.1 that records what it gets and
// answers as a test tells it (an error, a 429, or nothing at all).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/http.h"
#include "server/games.h"
#include "server/logged_server.h"
#include "server/statistics.h"
#include "server/upload.h"
#include "server/webhook.h"
#include "support/server_process.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using server::Game;
using server::webhook_message;
using testing_support::five_against_five;
using testing_support::game;
using testing_support::LoggedServer;
using testing_support::upload;
using Clock = std::chrono::steady_clock;

// The secret part of the webhook's address, which must never be printed.
constexpr char kSecret[] = "s3cret-t0ken-of-the-hook";

ParticipantRecord player(const std::string& name, std::int32_t team, bool win, const std::string& champion,
                         std::int32_t kills = 1) {
  ParticipantRecord p;
  p.summoner_name = name;
  p.team_id = team;
  p.win = win;
  p.champion = champion;
  p.kills = kills;
  p.deaths = 2;
  p.assists = 3;
  p.damage = 1000 * kills;
  p.gold = 5000;
  p.vision_score = 10;
  return p;
}

std::string content_of(const std::string& message) { return json::parse(message)["content"].get<std::string>(); }

TEST(WebhookMessage, NamesTheTeamsTheWinnerTheLengthAndTheMvp) {
  Game g;
  g.game_id = 7;
  g.duration_minutes = 31.5;
  const char* champions[] = {"Ahri", "Annie", "Garen", "Lux", "Jinx", "Zed", "Yasuo", "Teemo", "Sona", "Thresh"};
  for (int i = 0; i < 10; ++i) {
    const bool red = i >= 5;
    g.participants.push_back(
        player("P" + std::to_string(i + 1) + "#EUW", red ? 200 : 100, red, champions[i], i == 7 ? 20 : 1));
  }
  const json doc = json::parse(webhook_message(g));
  EXPECT_EQ(doc["allowed_mentions"], json({{"parse", json::array()}}));
  EXPECT_EQ(
      doc["content"],
      "**Red team won** a custom game (31:30)\n"
      "Blue team: P1 (Ahri), P2 (Annie), P3 (Garen), P4 (Lux), P5 (Jinx)\n"
      "Red team: P6 (Zed), P7 (Yasuo), P8 (Teemo), P9 (Sona), P10 (Thresh)\n"
      "MVP: P8 (Teemo), rated " +
          [&] {
            char r[16];
            std::snprintf(r, sizeof r, "%.1f", server::game_ratings(g)[7]);
            return std::string(r);
          }());
}

TEST(WebhookMessage, OutsideTextIsCutAndShownAsItIs) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"@everyone#EUW", "\\@everyone"},
      {"**bold** _it_#x", "\\*\\*bold\\*\\* \\_it\\_"},
      {"<@123456>", "\\<\\@123456\\>"},
      {"line\nbreak", "line break"},
      {"[link](https://x)", "\\[link\\]\\(https\\://x\\)"},
      {std::string(100, 'a'), std::string(32, 'a')},
      {"Zoë" + std::string(40, 'e'), "Zoë" + std::string(29, 'e')},  // characters, not bytes
      {"bad\xff", "bad\xEF\xBF\xBD"},
      {"NoTag", "NoTag"},
  };
  for (const auto& c : cases) {
    Game g;
    g.game_id = 1;
    g.participants.push_back(player(c.name, 100, true, "Annie"));
    const std::string text = content_of(webhook_message(g));
    EXPECT_NE(text.find("Blue team: " + c.shown + " (Annie)"), std::string::npos) << c.name << "\n" << text;
  }
  // The longest names and champions stay within Discord's 2000 characters.
  Game g;
  for (int i = 0; i < 10; ++i) {
    g.participants.push_back(player(std::string(256, '*'), i < 5 ? 100 : 200, i < 5, std::string(256, '_')));
  }
  EXPECT_LT(content_of(webhook_message(g)).size(), 2000u);
}

TEST(WebhookMessage, Lengths) {
  const struct {
    double minutes;
    std::string shown;
  } cases[] = {{0.0, "(0:00)"},       {31.5, "(31:30)"},   {59.5, "(59:30)"},
               {59.999, "(1:00:00)"}, {65.0, "(1:05:00)"}, {1440.0, "(24:00:00)"}};
  for (const auto& c : cases) {
    Game g;
    g.duration_minutes = c.minutes;
    g.participants.push_back(player("A", 100, true, "Annie"));
    EXPECT_NE(content_of(webhook_message(g)).find(c.shown), std::string::npos) << c.minutes;
  }
}

// A stand-in for Discord: records each post, and answers the first ones as
// scripted, every later one with 204; or answers nothing at all.
class Receiver {
 public:
  struct Reply {
    int status = 204;
    std::string headers;  // whole lines, each ending in \r\n
    std::string body;
  };
  struct Post {
    std::string target;
    std::string body;
    Clock::time_point at;
    std::string head;  // the request line and headers
  };

  explicit Receiver(std::vector<Reply> script = {}, bool silent = false) : script_(std::move(script)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      throw std::runtime_error("the receiver cannot listen");
    }
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Receiver() {
    done_ = true;
    thread_.join();
    for (int held : held_) close(held);
    close(fd_);
  }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/webhooks/1234/" + kSecret; }
  int connections() const { return connections_; }
  std::vector<Post> posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  // Waits, at most `limit`, until `n` posts arrived; the posts then.
  std::vector<Post> wait_for(std::size_t n, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (posts().size() < n && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return posts();
  }

 private:
  void serve() {
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      timeval tv{5, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      if (!silent_) handle(c);
      if (silent_) {
        held_.push_back(c);
      } else {
        close(c);
      }
    }
  }

  // One request and its answer, the connection closed after it (so that the
  // next post comes on a new one, which this one thread accepts).
  void handle(int c) {
    std::string in;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    std::size_t length = 0;
    while (in.size() < (std::size_t{1} << 20)) {
      if (header_end == std::string::npos && (header_end = in.find("\r\n\r\n")) != std::string::npos) {
        const std::string head = in.substr(0, header_end);
        std::string lower = head;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto at = lower.find("content-length:");
        if (at != std::string::npos) length = std::stoul(head.substr(at + 15));
      }
      if (header_end != std::string::npos && in.size() >= header_end + 4 + length) break;
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    if (header_end == std::string::npos) return;
    const auto first_space = in.find(' ');
    Post post{in.substr(first_space + 1, in.find(' ', first_space + 1) - first_space - 1),
              in.substr(header_end + 4, length), Clock::now(), in.substr(0, header_end)};
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      if (posts_.size() < script_.size()) reply = script_[posts_.size()];
      posts_.push_back(std::move(post));
    }
    const std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                            std::string(reason_phrase(reply.status)) +
                            "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n" +
                            reply.headers + "\r\n" + reply.body;
    ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
  }

  std::vector<Reply> script_;
  const bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<Post> posts_;
  std::vector<int> held_;
  std::thread thread_;
};

class Webhook : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("rookbook-webhook-");
    db_ = dir_ / "group.db";
    log_ = dir_ / "server.err";
    const testing_support::Finished added =
        testing_support::run_to_end({ROOKBOOK_SERVER_EXE, "--db", db_.string(), "token", "add", "alice"}, dir_);
    ASSERT_EQ(added.status, 0) << added.err;
    token_ = added.out.substr(0, added.out.find('\n'));
  }
  void TearDown() override {
    server_.reset();
    // Whatever happened, the address's secret never reached the log.
    EXPECT_EQ(testing_support::read_text(log_).find(kSecret), std::string::npos) << testing_support::read_text(log_);
    EXPECT_EQ(testing_support::read_text(log_).find("/api/webhooks"), std::string::npos);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void start(const Receiver& receiver) {
    testing_support::write_text(dir_ / "server.conf", "webhook = " + receiver.address() + "\n");
    server_ = std::make_unique<LoggedServer>(ROOKBOOK_SERVER_EXE, db_, log_,
                                             std::vector<std::string>{"--config", (dir_ / "server.conf").string()});
  }
  // Another member's token.
  std::string add_member(const std::string& name) {
    std::string error;
    const std::string token = testing_support::add_member(ROOKBOOK_SERVER_EXE, db_, name, dir_, error);
    EXPECT_NE(token, "") << error;
    return token;
  }
  // An upload, Alice's unless another token is given.
  HttpResponse sync(const json& body, const std::string& token = {}) {
    HttpSession http({});
    return http.post("http://127.0.0.1:" + std::to_string(server_->port()) + "/api/sync",
                     {"Content-Type: application/json", "Authorization: Bearer " + (token.empty() ? token_ : token)},
                     body.dump());
  }
  // An upload taken whole: 200, and no game refused.
  void sync_all(const json& body, const std::string& token = {}) {
    const HttpResponse r = sync(body, token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body)["refused"], json::array()) << r.body;
  }
  std::string log() { return testing_support::read_text(log_); }

  // What the server should post for this game as uploaded.
  static std::string expected_message(const json& match) {
    auto games = server::read_upload(upload({match}).dump(), server::now_milliseconds());
    EXPECT_TRUE(games.ok());
    return webhook_message(games.value().games.at(0).game);
  }

  fs::path dir_, db_, log_;
  std::string token_;
  std::unique_ptr<LoggedServer> server_;
};

// A game's summary goes once, when it counts for the first time: not for a
// copy of it, nor when it counts again after a conflict, nor for a game that
// does not count.
TEST_F(Webhook, OnePostForEachNewlyCountedGame) {
  const std::string bob = add_member("bob");
  const std::string carol = add_member("carol");
  Receiver receiver;
  start(receiver);
  json first = game(101, five_against_five("A"));
  const char* champions[] = {"Ahri", "Annie", "Garen", "Lux", "Jinx", "Zed", "Yasuo", "Teemo", "Sona", "Thresh"};
  for (std::size_t i = 0; i < 10; ++i) first["participants"][i]["champion"] = champions[i];
  json disputed = first;
  disputed["participants"][7]["kills"] = 40;
  const json second = game(102, five_against_five("A", false));
  const json practice = game(103, five_against_five("A"), "PRACTICETOOL");
  const json duel = game(104, {{"A1#EUW", 100, true}, {"Duel2#EUW", 200, false}});

  sync_all(upload({first}, "A1#EUW"));
  sync_all(upload({first}, "A1#EUW"));              // a copy again: nothing new
  sync_all(upload({disputed}, "A2#EUW"), bob);      // one copy against one: it counts for nobody
  sync_all(upload({first}, "A3#EUW"), carol);       // two against one: it counts again, not for the first time
  sync_all(upload({practice, duel}, "A1#EUW"));     // stored, but they do not count
  sync_all(upload({first, second}, "A1#EUW"));

  // Posts go in the order queued, so none for the copies or the uncounted
  // games can come after the second game's.
  const auto posts = receiver.wait_for(2, std::chrono::seconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(receiver.posts().size(), 2u);
  EXPECT_EQ(posts[0].target, std::string("/api/webhooks/1234/") + kSecret);
  EXPECT_EQ(posts[0].head.rfind("POST ", 0), 0u) << posts[0].head;
  EXPECT_NE(posts[0].head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << posts[0].head;
  EXPECT_NE(posts[0].head.find("\r\nUser-Agent: rookbook-server"), std::string::npos) << posts[0].head;
  EXPECT_EQ(posts[0].body, expected_message(first));
  EXPECT_EQ(posts[1].body, expected_message(second));
  const std::string text = content_of(posts[0].body);
  EXPECT_EQ(text.rfind("**Blue team won**", 0), 0u) << text;
  EXPECT_NE(text.find("Blue team: A1 (Ahri), A2 (Annie), A3 (Garen), A4 (Lux), A5 (Jinx)"), std::string::npos) << text;
  EXPECT_NE(text.find("Red team: A6 (Zed), A7 (Yasuo), A8 (Teemo), A9 (Sona), A10 (Thresh)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("(31:30)"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMVP: A"), std::string::npos) << text;
  EXPECT_EQ(text.find("#EUW"), std::string::npos) << text;
  EXPECT_EQ(content_of(posts[1].body).rfind("**Red team won**", 0), 0u);
  EXPECT_NE(log().find("go to the webhook"), std::string::npos) << log();
}

// `at` as an HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

// An answer that asks for another try is tried again, after the pause it
// asks for (a 429's Retry-After, in its header or Discord's body) or else
// after a second.
TEST_F(Webhook, RetriesAfterAnErrorAndAfterA429) {
  const struct {
    std::int64_t game_id;
    Receiver::Reply first;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds at_most;
    std::string logged;
    std::chrono::seconds date_in{0};  // when set, the 429 asks for a pause until this far ahead, as a date
  } cases[] = {
      {201,
       {500, "", R"({"message":"oops"})"},
       std::chrono::milliseconds(900),
       std::chrono::milliseconds(2500),
       "the webhook answered 500 for game 201; trying again in 1 s"},
      {202,
       {503, "", ""},
       std::chrono::milliseconds(900),
       std::chrono::milliseconds(2500),
       "the webhook answered 503 for game 202; trying again in 1 s"},
      {203,
       {429, "Retry-After: 3\r\n", ""},
       std::chrono::milliseconds(2900),
       std::chrono::milliseconds(5000),
       "the webhook answered 429 for game 203; trying again in 3 s"},
      {204,
       {429, "Content-Type: application/json\r\n", R"({"message":"You are being rate limited.","retry_after":2.5})"},
       std::chrono::milliseconds(2400),
       std::chrono::milliseconds(4500),
       "the webhook answered 429 for game 204; trying again in 3 s"},
      // The field's name in any case; the header wins over the body.
      {205,
       {429, "retry-after: 2\r\n", R"({"retry_after":9})"},
       std::chrono::milliseconds(1900),
       std::chrono::milliseconds(4000),
       "the webhook answered 429 for game 205; trying again in 2 s"},
      // A date: the pause until then, a whole second or so short of the 4 s asked.
      {206,
       {429, "", ""},
       std::chrono::milliseconds(2500),
       std::chrono::milliseconds(5500),
       "the webhook answered 429 for game 206; trying again in ",
       std::chrono::seconds(4)},
      // A date gone by, or a value that is neither: the first pause.
      {207,
       {429, "Retry-After: Sun, 06 Nov 1994 08:49:37 GMT\r\n", ""},
       std::chrono::milliseconds(900),
       std::chrono::milliseconds(2500),
       "the webhook answered 429 for game 207; trying again in 1 s"},
      {208,
       {429, "Retry-After: soon\r\n", ""},
       std::chrono::milliseconds(900),
       std::chrono::milliseconds(2500),
       "the webhook answered 429 for game 208; trying again in 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game_id);
    Receiver::Reply first = c.first;
    if (c.date_in.count() > 0) {
      first.headers = "Retry-After: " + http_date(std::chrono::system_clock::now() + c.date_in) + "\r\n";
    }
    Receiver receiver({first});
    start(receiver);
    const json g = game(c.game_id, five_against_five("R"));
    const auto before = Clock::now();
    sync_all(upload({g}, "R1#EUW"));
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));  // the upload never waits for the webhook
    const auto posts = receiver.wait_for(2, std::chrono::seconds(10));
    ASSERT_EQ(posts.size(), 2u) << log();
    EXPECT_EQ(posts[0].body, posts[1].body);
    EXPECT_GE(posts[1].at - posts[0].at, c.at_least);
    EXPECT_LE(posts[1].at - posts[0].at, c.at_most);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(receiver.posts().size(), 2u);
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    server_.reset();
  }
}

// A refusal that another try would not change is given up at once, and the
// next game's summary still goes.
TEST_F(Webhook, ARefusalIsNotTriedAgain) {
  const std::string bob = add_member("bob");
  Receiver receiver({{404, "", R"({"message":"Unknown Webhook","code":10015})"}});
  start(receiver);
  sync_all(upload({game(301, five_against_five("X"))}, "X1#EUW"));
  sync_all(upload({game(302, five_against_five("Y"))}, "Y1#EUW"), bob);
  const auto posts = receiver.wait_for(2, std::chrono::seconds(10));
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_LT(posts[1].at - posts[0].at, std::chrono::milliseconds(900));
  EXPECT_NE(content_of(posts[1].body).find("Y1 ("), std::string::npos);
  EXPECT_NE(log().find("the webhook answered 404: the summary of game 301 is given up"), std::string::npos) << log();
}

// A receiver that takes the connection and never answers neither slows nor
// fails an upload, and the server still ends promptly on SIGTERM.
TEST_F(Webhook, AReceiverThatNeverAnswersHoldsNothingUp) {
  Receiver receiver({}, true);
  start(receiver);
  for (int i = 0; i < 5; ++i) {
    const auto before = Clock::now();
    const HttpResponse r = sync(upload({game(400 + i, five_against_five("S"))}, "S1#EUW"));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body)["new"], 1) << r.body;
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2)) << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a post in flight, unanswered
  const auto before = Clock::now();
  server_->stop();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
  EXPECT_NE(log().find("given up at the end"), std::string::npos) << log();
}

// A summary is tried five times, no more, with pauses of 1, 2, 4 and 8 s.
TEST_F(Webhook, FiveTriesAtMost) {
  Receiver receiver({{500}, {502}, {500}, {500}, {500}, {204}});
  start(receiver);
  sync_all(upload({game(801, five_against_five("F"))}, "F1#EUW"));
  const auto posts = receiver.wait_for(5, std::chrono::seconds(30));
  ASSERT_EQ(posts.size(), 5u) << log();
  for (std::size_t i = 1; i < posts.size(); ++i) {
    const auto pause = std::chrono::milliseconds(1000 << (i - 1));
    EXPECT_GE(posts[i].at - posts[i - 1].at, pause - std::chrono::milliseconds(100)) << i;
    EXPECT_LE(posts[i].at - posts[i - 1].at, pause + std::chrono::milliseconds(1500)) << i;
  }
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (log().find("given up after 5 tries") == std::string::npos && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(log().find("the webhook answered 500: the summary of game 801 is given up after 5 tries"),
            std::string::npos)
      << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(receiver.posts().size(), 5u);
}

// While the webhook does not answer, at most 100 summaries wait: the oldest
// goes first, said in the log; at the end, those waiting are given up.
TEST_F(Webhook, TheQueueIsBoundedAndDropsTheOldest) {
  Receiver receiver({}, true);
  start(receiver);
  sync_all(upload({game(601, five_against_five("Q"))}, "Q1#EUW"));
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (receiver.connections() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(receiver.connections(), 1);  // 601 is in flight, off the queue
  std::vector<json> hundred;
  for (int id = 602; id <= 701; ++id) hundred.push_back(game(id, five_against_five("Q")));
  sync_all(upload(hundred, "Q1#EUW"));
  EXPECT_EQ(log().find("dropped"), std::string::npos) << log();
  sync_all(upload({game(702, five_against_five("Q", false))}, "Q1#EUW"));
  EXPECT_NE(log().find("the webhook's queue is full (100): the summary of game 602 is dropped"), std::string::npos)
      << log();
  const auto before = Clock::now();
  server_->stop();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
  EXPECT_NE(log().find("the webhook: 100 summaries given up at the end"), std::string::npos) << log();
}

// Nobody listening at all: the tries are logged with the status only.
TEST_F(Webhook, AnUnreachableWebhookIsLoggedWithoutItsAddress) {
  std::string address;
  {
    Receiver gone;
    address = gone.address();
  }
  testing_support::write_text(dir_ / "server.conf", "webhook = " + address + "\n");
  server_ = std::make_unique<LoggedServer>(ROOKBOOK_SERVER_EXE, db_, log_,
                                           std::vector<std::string>{"--config", (dir_ / "server.conf").string()});
  sync_all(upload({game(501, five_against_five("U"))}, "U1#EUW"));
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (log().find("trying again") == std::string::npos && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(log().find("the webhook did not answer for game 501; trying again in 1 s"), std::string::npos) << log();
  EXPECT_EQ(log().find("127.0.0.1:" + address.substr(17, address.find('/', 17) - 17)), std::string::npos) << log();
}

}  // namespace
}  // namespace rookbook
