// How the server reads a request off the wire: a header block that leaves in
// doubt where the body ends is refused and its connection closed, so that
// nothing hidden after it is read as a second request; a header block has a
// deadline of its own, apart from its body's.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/games.h"
#include "server/service.h"
#include "support/server_process.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using server::kHeaderTimeout;
using server::kMaxHeaderBytes;
using std::chrono::milliseconds;
using testing_support::RawConnection;
using testing_support::ServerProcess;
using testing_support::status_of;

// Where a second request hides: after the body, as the server should read
// it, or inside it, as a reader that takes another framing would.
constexpr char kHidden[] = "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n";

// The answers' status lines in what a connection received, in order.
std::vector<int> statuses_in(const std::string& received) {
  std::vector<int> found;
  for (std::size_t at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1)) {
    found.push_back(status_of(received.substr(at)));
  }
  return found;
}

// The body of the first answer in what a connection received, by its Content-Length.
std::string first_body(const std::string& received) {
  const std::size_t head = received.find("\r\n\r\n");
  const std::size_t field = received.find("Content-Length: ");
  if (head == std::string::npos || field > head) return "";
  return received.substr(head + 4, std::stoul(received.substr(field + 16)));
}

// One answer on a connection kept open: its header block and the body its
// Content-Length gives; what came by `limit` when it is not whole by then.
std::string read_one_answer(RawConnection& c, milliseconds limit) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t head = got.find("\r\n\r\n");
    if (head != std::string::npos) {
      const std::size_t field = got.find("Content-Length: ");
      const std::size_t length = field < head ? std::stoul(got.substr(field + 16)) : 0;
      if (got.size() >= head + 4 + length) return got;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready{c.fd(), POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return got;
    char buf[4096];
    const ssize_t n = recv(c.fd(), buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

std::string chunked(const std::vector<std::string>& chunks) {
  std::string out;
  for (const std::string& c : chunks) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", c.size());
    out += size + c + "\r\n";
  }
  return out + "0\r\n\r\n";
}

class Framing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("rookbook-framing-");
    std::string error;
    token_ = testing_support::add_member(ROOKBOOK_SERVER_EXE, dir_ / "group.db", "alice", dir_, error);
    ASSERT_NE(token_, "") << error;
    server_ = std::make_unique<ServerProcess>(ROOKBOOK_SERVER_EXE, dir_ / "group.db");
  }
  void TearDown() override {
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // An upload's header block, its framing fields (with their line ends)
  // right after the request line.
  std::string sync_head(const std::string& framing) const {
    return "POST /api/sync HTTP/1.1\r\n" + framing + "Host: x\r\nAuthorization: Bearer " + token_ +
           "\r\nContent-Type: application/json\r\n\r\n";
  }
  int stats_status() {
    RawConnection c(server_->port());
    c.send_text("GET /api/stats HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token_ + "\r\nConnection: close\r\n\r\n");
    return status_of(c.read_until_closed(std::chrono::seconds(10)).text);
  }

  fs::path dir_;
  std::string token_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(Framing, ADoubtfulFramingIsRefusedAndNothingAfterItIsRead) {
  const std::string body = R"({"matches":[]})";  // 15 bytes
  const std::string in_chunks = chunked({body});
  const struct {
    const char* name;
    std::string framing;  // the header lines that say where the body ends
    std::string body;
    std::string says;  // in the answer's message
  } cases[] = {
      {"a list ending in identity", "Transfer-Encoding: chunked, identity\r\n", in_chunks,
       "Transfer-Encoding is not chunked alone"},
      {"a list ending in chunked", "Transfer-Encoding: gzip, chunked\r\n", in_chunks,
       "Transfer-Encoding is not chunked alone"},
      {"a name that holds chunked", "Transfer-Encoding: xchunked\r\n", in_chunks,
       "Transfer-Encoding is not chunked alone"},
      {"identity, the body then a request", "Transfer-Encoding: identity\r\n", kHidden,
       "Transfer-Encoding is not chunked alone"},
      {"identity beside a length", "Transfer-Encoding: identity\r\nContent-Length: 15\r\n", body,
       "Transfer-Encoding is not chunked alone"},
      {"an empty coding", "Transfer-Encoding:\r\n", in_chunks, "Transfer-Encoding is not chunked alone"},
      {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", in_chunks,
       "Transfer-Encoding is given more than once"},
      {"chunked then identity", "Transfer-Encoding: chunked\r\ntransfer-encoding: identity\r\n", in_chunks,
       "Transfer-Encoding is given more than once"},
      {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 15\r\n", in_chunks,
       "both Transfer-Encoding and Content-Length"},
      {"a length and chunked", "Content-Length: 15\r\nTransfer-Encoding: chunked\r\n", in_chunks,
       "both Transfer-Encoding and Content-Length"},
      {"a length twice, the same", "Content-Length: 15\r\nContent-Length: 15\r\n", body,
       "Content-Length is given more than once"},
      {"two lengths", "Content-Length: 15\r\nCONTENT-LENGTH: 0\r\n", body, "Content-Length is given more than once"},
      {"a list of lengths", "Content-Length: 15, 15\r\n", body, "Content-Length is not a plain decimal number"},
      {"a signed length", "Content-Length: +15\r\n", body, "Content-Length is not a plain decimal number"},
      {"a negative length", "Content-Length: -1\r\n", body, "Content-Length is not a plain decimal number"},
      {"a hexadecimal length", "Content-Length: 0xf\r\n", body, "Content-Length is not a plain decimal number"},
      {"a length in two words", "Content-Length: 1 5\r\n", body, "Content-Length is not a plain decimal number"},
      {"an empty length", "Content-Length:\r\n", body, "Content-Length is not a plain decimal number"},
      {"a length past 64 bits", "Content-Length: 18446744073709551616\r\n", body,
       "Content-Length is not a plain decimal number"},
      {"a folded length", "Content-Length: 1\r\n 5\r\n", body, "a header line is folded"},
      {"a folded coding", "Transfer-Encoding:\r\n\tchunked\r\n", in_chunks, "a header line is folded"},
      {"a folded field beside a length", "X-Note: a\r\n b\r\nContent-Length: 15\r\n", body, "a header line is folded"},
      // Whitespace before the first field: a fold of the request line.
      {"an indented first field", " Transfer-Encoding: chunked\r\nContent-Length: 15\r\n", body,
       "a header line is folded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(server_->port());
    ASSERT_TRUE(conn.send_text(sync_head(c.framing) + c.body + kHidden));
    const auto answer = conn.read_until_closed(std::chrono::seconds(10));
    EXPECT_TRUE(answer.closed);
    EXPECT_LT(answer.after, std::chrono::seconds(3));  // at once, not at a deadline
    EXPECT_EQ(statuses_in(answer.text), std::vector<int>{400}) << answer.text;
    EXPECT_NE(answer.text.find("\r\nConnection: close\r\n"), std::string::npos) << answer.text;
    json message = json::parse(first_body(answer.text), nullptr, false);
    if (!message.is_object()) message = json::object();
    EXPECT_EQ(message.value("error", ""), "bad_request") << answer.text;
    EXPECT_NE(message.value("message", "").find(c.says), std::string::npos) << answer.text;
    EXPECT_NE(answer.text.find("Content-Security-Policy: "), std::string::npos);
  }
  EXPECT_EQ(stats_status(), 200);
}

// The body read to where its framing says, and the request after it read as
// the next one on the same connection.
TEST_F(Framing, AClearFramingIsServedAndTheNextRequestRead) {
  const std::string body = testing_support::upload({testing_support::game(1, testing_support::five_against_five("F"))})
                               .dump();
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  const std::string half = body.substr(0, body.size() / 2), rest = body.substr(body.size() / 2);
  const struct {
    const char* name;
    std::string framing;
    std::string body;
    bool byte_by_byte;  // the header block a byte a segment: its end spread over reads
  } cases[] = {
      {"a length", length, body, false},
      {"a length with spaces around it", "Content-Length:  " + std::to_string(body.size()) + " \r\n", body, false},
      {"chunks", "Transfer-Encoding: chunked\r\n", chunked({half, rest}), false},
      {"chunks, the coding's name in capitals", "Transfer-Encoding: Chunked\r\n", chunked({body}), false},
      {"chunks with an extension", "Transfer-Encoding: chunked\r\n",
       "4;note=x\r\n" + body.substr(0, 4) + "\r\n" + chunked({body.substr(4)}), false},
      {"a length, byte by byte", length, body, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(server_->port());
    const std::string head = sync_head(c.framing);
    if (c.byte_by_byte) {
      const int on = 1;
      setsockopt(conn.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      for (const char ch : head) {
        ASSERT_TRUE(conn.send_text(std::string(1, ch)));
        std::this_thread::sleep_for(milliseconds(1));
      }
    } else {
      ASSERT_TRUE(conn.send_text(head));
    }
    ASSERT_TRUE(conn.send_text(c.body + "GET /nope HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const auto answer = conn.read_until_closed(std::chrono::seconds(10));
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(statuses_in(answer.text), (std::vector<int>{200, 404})) << answer.text;
    EXPECT_NE(answer.text.find(R"("status":"ok")"), std::string::npos) << answer.text;
  }
}

// 16 KiB of header block, its blank line included, is read; a byte more is 431.
TEST_F(Framing, TheHeaderBoundHoldsToTheByte) {
  const std::string head = "GET /api/stats HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token_ + "\r\nX-Pad: ";
  const std::string end = "\r\nConnection: close\r\n\r\n";
  for (const std::size_t size : {kMaxHeaderBytes, kMaxHeaderBytes + 1}) {
    SCOPED_TRACE(size);
    RawConnection conn(server_->port());
    ASSERT_TRUE(conn.send_text(head + std::string(size - head.size() - end.size(), 'p') + end));
    const auto answer = conn.read_until_closed(std::chrono::seconds(10));
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(statuses_in(answer.text), std::vector<int>{size == kMaxHeaderBytes ? 200 : 431})
        << answer.text.substr(0, 200);
  }
}

// A client that sends its header a byte a second is cut at the header's
// deadline, answered nothing; one that sends its body as slowly, past that
// deadline but within the timeout, is served; so is a client beside them.
TEST_F(Framing, AHeaderHasADeadlineOfItsOwnApartFromItsBody) {
  std::atomic<bool> cut{false};
  RawConnection slow_header(server_->port());
  const auto started = std::chrono::steady_clock::now();
  std::thread dribble([&] {
    const std::string request = "GET /api/stats HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token_ + "\r\n\r\n";
    for (const char ch : request) {
      if (cut || !slow_header.send_text(std::string(1, ch))) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });

  const std::string body = testing_support::upload({testing_support::game(2, testing_support::five_against_five("S"))})
                               .dump();
  RawConnection slow_body(server_->port());
  std::thread trickle([&] {
    if (!slow_body.send_text(sync_head("Content-Length: " + std::to_string(body.size()) + "\r\n"))) return;
    // Eight pieces a second apart: the body takes some 8 s, past the header's 5 s.
    const std::size_t piece = body.size() / 8 + 1;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (!slow_body.send_text(body.substr(at, piece))) return;
    }
  });

  const auto header_end = slow_header.read_until_closed(std::chrono::seconds(12));
  cut = true;
  const auto header_after = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(header_end.closed);
  EXPECT_EQ(header_end.text, "");
  EXPECT_GE(header_after, kHeaderTimeout - milliseconds(500));
  EXPECT_LT(header_after, kHeaderTimeout + std::chrono::seconds(3));
  EXPECT_EQ(stats_status(), 200);  // others are served all the while

  const std::string answer = read_one_answer(slow_body, std::chrono::seconds(15));
  const auto body_after = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status_of(answer), 200) << answer;
  EXPECT_NE(answer.find(R"("new":1)"), std::string::npos) << answer;
  EXPECT_GE(body_after, std::chrono::seconds(7));
  dribble.join();
  trickle.join();
}

// The header's deadline comes on top of the timeout, not after it: a header
// in time followed by a body sent too slowly is cut at the timeout from the
// request's start.
TEST_F(Framing, TheWholeRequestStillHasTheTimeout) {
  server_.reset();
  server_ = std::make_unique<ServerProcess>(ROOKBOOK_SERVER_EXE, dir_ / "group.db",
                                            std::vector<std::string>{"--timeout", "7"});
  RawConnection conn(server_->port());
  const auto started = std::chrono::steady_clock::now();
  const std::string head = sync_head("Content-Length: 100000\r\n");
  ASSERT_TRUE(conn.send_text(head.substr(0, head.size() - 2)));
  std::this_thread::sleep_for(std::chrono::seconds(4));  // within the header's 5 s
  ASSERT_TRUE(conn.send_text("\r\n"));
  std::atomic<bool> cut{false};
  std::thread trickle([&] {
    while (!cut && conn.send_text("[")) std::this_thread::sleep_for(milliseconds(500));
  });
  const auto end = conn.read_until_closed(std::chrono::seconds(12));
  cut = true;
  trickle.join();
  const auto after = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(end.closed);
  EXPECT_EQ(end.text, "");
  EXPECT_GE(after, milliseconds(6500));
  EXPECT_LT(after, std::chrono::seconds(9));
}

// A kept connection is served again, and a request's header deadline runs
// from the previous answer: a connection left idle after it is closed then.
TEST_F(Framing, AKeptConnectionServesAgainThenIdlesOutAtTheHeaderDeadline) {
  RawConnection conn(server_->port());
  const std::string request = "GET /api/stats HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token_ + "\r\n\r\n";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(conn.send_text(request));
    const std::string answer = read_one_answer(conn, std::chrono::seconds(10));
    EXPECT_EQ(status_of(answer), 200) << answer;
    EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << answer;
    // A pause shorter than the deadline, and the connection is still there.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  const auto idle = conn.read_until_closed(std::chrono::seconds(12));
  EXPECT_TRUE(idle.closed);
  EXPECT_EQ(idle.text, "");
  // Some 2 s of the deadline passed in the last pause.
  EXPECT_GE(idle.after, kHeaderTimeout - std::chrono::seconds(3));
  EXPECT_LT(idle.after, kHeaderTimeout + std::chrono::seconds(1));
}

}  // namespace
}  // namespace rookbook
