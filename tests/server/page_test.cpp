// The group's public page through the real process: its files and their
// headers, its data without a token, what it never shows, and the routes
// it leaves as they were.

#include <gtest/gtest.h>

#include <zlib.h>

#include <map>
#include <regex>

#include "core/http.h"
#include "server/games.h"
#include "support/server_process.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::five_against_five;
using testing_support::game;
using testing_support::Line;
using testing_support::RawConnection;
using testing_support::ServerProcess;
using testing_support::status_of;
using testing_support::upload;

// Compared whole with the header's value, so a directive added, dropped or moved, or a changed
// space, fails the test. The two literals join into one string, which is why the first ends in a
// space.
constexpr char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// One answer taken apart for the checks. Names are kept in lower case, so look-ups must be written
// that way: "etag", not "ETag".
struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) > 0; }
  // An absent header and an empty one both give "", so checks that a header is missing use has()
  // instead.
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Splits an answer at its first blank line. Without one, only the status is filled in. The body is
// whatever came after the blank line, not cut to Content-Length, so a test can hold that header
// against the bytes really received.
Reply parse_reply(const std::string& text) {
  Reply r;
  r.status = status_of(text);
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.body = text.substr(end + 4);
  // Skips the status line. With no headers at all this lands past `end`, and the loop does not
  // run.
  std::size_t line = text.find("\r\n") + 2;
  while (line < end) {
    // The last header's line end is the first half of the blank line's "\r\n\r\n": there `next`
    // equals `end`, `line` becomes end + 2, and the loop stops.
    const std::size_t next = text.find("\r\n", line);
    const std::string h = text.substr(line, next - line);
    const std::size_t colon = h.find(':');
    std::string name = h.substr(0, colon);
    // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The value starts at the first character after the colon that is not a space. A name that
    // comes twice keeps its last value.
    r.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
    line = next + 2;
  }
  return r;
}

// Unpacks in a single call into a fixed 1 MiB. Input that is damaged, cut short or too large for
// that buffer gives "", which then differs from the plain body it is compared with.
std::string gunzip(const std::string& packed) {
  z_stream z{};
  // 15 is the largest window, and the added 16 makes zlib accept a gzip wrapper only, so a bare
  // zlib stream would fail here.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // With Z_FINISH, Z_STREAM_END comes back only when the whole stream was read and its output
  // fitted.
  const int done = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return done == Z_STREAM_END ? out : std::string();
}

class Page : public ::testing::Test {
 protected:
  // The token is made by a run of the same executable on the same database, before the server
  // opens it. A failed ASSERT here makes GoogleTest skip the test's body.
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("rookbook-page-");
    db_ = dir_ / "group.db";
    const auto added = testing_support::run_to_end({ROOKBOOK_SERVER_EXE, "--db", db_.string(), "token", "add", "alice"}, dir_);
    ASSERT_EQ(added.status, 0) << added.err;
    // The token is the first line of the command's output, without its line end.
    token_ = added.out.substr(0, added.out.find('\n'));
    server_ = std::make_unique<ServerProcess>(ROOKBOOK_SERVER_EXE, db_);
  }
  void TearDown() override {
    // The server goes before the directory that holds its database. The error_code form of
    // remove_all reports a failure without throwing, so clean-up cannot end the test run.
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // One request on a connection of its own; `headers` each end in "\r\n".
  Reply request(const std::string& method, const std::string& path, const std::string& headers = "") {
    // "Connection: close" is what lets the read end soon after the answer, since the reader waits
    // for the connection to close.
    RawConnection c(server_->port());
    c.send_text(method + " " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "Connection: close\r\n\r\n");
    return parse_reply(c.read_until_closed(std::chrono::seconds(10)).text);
  }
  // An upload of Alice's, taken whole.
  void sync(const json& doc) {
    // Returns void because ASSERT_EQ needs it. A failed ASSERT leaves only this function: the
    // calling test runs on.
    HttpSession http({});
    const HttpResponse r = http.post(server_->origin() + "/api/sync",
                                     {"Content-Type: application/json", "Authorization: Bearer " + token_}, doc.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    // A 200 alone is not enough, because the answer also lists refused games; an empty list shows
    // that none was turned away.
    EXPECT_EQ(json::parse(r.body)["refused"], json::array()) << r.body;
  }

  fs::path dir_, db_;
  std::string token_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(Page, FilesServedWithTheirTypesAndAStrictPolicy) {
  const struct {
    std::string path;
    std::string type;
    std::string holds;
  } files[] = {
      {"/", "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"/index.html", "text/html; charset=utf-8", "<script type=\"module\" src=\"/board.js\"></script>"},
      {"/site.css", "text/css; charset=utf-8", "prefers-color-scheme: light"},
      {"/board.js", "text/javascript; charset=utf-8", "fetch('/api/board'"},
      {"/icon.svg", "image/svg+xml", "<svg"},
      {"/api/board", "application/json; charset=utf-8", "\"players\":[]"},
      {"/?from=app", "text/html; charset=utf-8", "<!DOCTYPE html>"},  // a query changes nothing
  };
  for (const auto& f : files) {
    const Reply r = request("GET", f.path);
    EXPECT_EQ(r.status, 200) << f.path;
    EXPECT_EQ(r.header("content-type"), f.type) << f.path;
    EXPECT_NE(r.body.find(f.holds), std::string::npos) << f.path;
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size())) << f.path;
    EXPECT_EQ(r.header("content-security-policy"), kPolicy) << f.path;
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << f.path;
    EXPECT_EQ(r.header("referrer-policy"), "no-referrer") << f.path;
    EXPECT_EQ(r.header("cache-control"), "no-cache") << f.path;
    // The same address answers plain or in gzip depending on the request, so a cache has to keep
    // the two apart.
    EXPECT_EQ(r.header("vary"), "Accept-Encoding") << f.path;
    // A strong tag, without "W/": 32 lower-case hexadecimal digits inside the quotes.
    EXPECT_TRUE(std::regex_match(r.header("etag"), std::regex("\"[0-9a-f]{32}\""))) << f.path << r.header("etag");
    // These requests send no Accept-Encoding, so the answer must be uncompressed.
    EXPECT_FALSE(r.has("content-encoding")) << f.path;
  }
  // The page runs no inline script or style: its policy would refuse them.
  const Reply page = request("GET", "/");
  // Finds only a script tag without attributes; the page's own, with its type and src, does not
  // match.
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  EXPECT_EQ(page.body.find("<style"), std::string::npos);
  EXPECT_EQ(page.body.find("style=\""), std::string::npos);
  // Matches " onclick=" but not " content=", since "on" must come right after whitespace.
  EXPECT_FALSE(std::regex_search(page.body, std::regex(R"(\son[a-z]+\s*=)")));  // no handler attribute
}

TEST_F(Page, RevalidatedCompressedAndHeadAnswered) {
  for (const std::string path : {"/", "/site.css", "/board.js", "/api/board"}) {
    const Reply plain = request("GET", path);
    const std::string etag = plain.header("etag");
    const struct {
      std::string if_none_match;
      int status;
    } cases[] = {
        {etag, 304},
        {"W/" + etag, 304},
        {"\"other\", " + etag, 304},
        {"*", 304},
        {"\"other\"", 200},
        {etag.substr(0, etag.size() - 2) + "0\"", 200},
        {"", 200},
    };
    for (const auto& c : cases) {
      // An empty case sends no If-None-Match at all, rather than one with an empty value.
      const Reply r = request("GET", path, c.if_none_match.empty() ? "" : "If-None-Match: " + c.if_none_match + "\r\n");
      EXPECT_EQ(r.status, c.status) << path << " " << c.if_none_match;
      if (c.status == 304) {
        EXPECT_EQ(r.body, "") << path;
        EXPECT_FALSE(r.has("content-length")) << path;  // not the length of an empty body
        EXPECT_EQ(r.header("etag"), etag) << path;
        EXPECT_EQ(r.header("cache-control"), "no-cache") << path;
      } else {
        EXPECT_EQ(r.body, plain.body) << path;
      }
    }
    // In gzip for a browser, under a tag of its own.
    const Reply packed = request("GET", path, "Accept-Encoding: gzip, deflate, br\r\n");
    EXPECT_EQ(packed.status, 200) << path;
    EXPECT_EQ(packed.header("content-encoding"), "gzip") << path;
    EXPECT_EQ(gunzip(packed.body), plain.body) << path;
    // A strong tag stands for exact bytes, so the packed and plain forms cannot share one.
    EXPECT_NE(packed.header("etag"), etag) << path;
    // The packed form's tag is sent back with the same Accept-Encoding, so that it is compared
    // with the tag of the form the request would get.
    EXPECT_EQ(request("GET", path, "Accept-Encoding: gzip\r\nIf-None-Match: " + packed.header("etag") + "\r\n").status,
              304)
        << path;
    // HEAD: the same headers, no body.
    const Reply head = request("HEAD", path);
    EXPECT_EQ(head.status, 200) << path;
    EXPECT_EQ(head.body, "") << path;
    // The length a GET would give, though no body follows.
    EXPECT_EQ(head.header("content-length"), std::to_string(plain.body.size())) << path;
    EXPECT_EQ(head.header("content-type"), plain.header("content-type")) << path;
    EXPECT_EQ(head.header("etag"), etag) << path;
    const Reply unchanged = request("HEAD", path, "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(unchanged.status, 304) << path;
    EXPECT_FALSE(unchanged.has("content-length")) << path;
  }
}

TEST_F(Page, BoardIsPublicAndHoldsNoSecret) {
  std::vector<Line> lines = five_against_five("Member");
  // The tag is a marker that occurs nowhere else, so finding it in the board can only mean that a
  // tag got out.
  lines[0].name = "Tagged#SECRET42";
  // Three games make the ten players ranked; a newcomer in a fourth is not yet.
  std::vector<Line> with_newcomer = lines;
  // Copied after the renaming above, so only the tenth player differs: Member10 has three games,
  // Newcomer one, and the other nine four each.
  with_newcomer[9].name = "Newcomer#SECRET43";
  sync(upload({game(1, lines, "CLASSIC", 1765000000000), game(2, lines, "CLASSIC", 1765003600000),
               game(3, lines, "CLASSIC", 1765007200000), game(4, with_newcomer, "CLASSIC", 1765010800000)},
              "Tagged#SECRET42"));
  // Needs no token; a token changes nothing.
  const Reply open = request("GET", "/api/board");
  const Reply with_token = request("GET", "/api/board", "Authorization: Bearer " + token_ + "\r\n");
  const Reply wrong_token = request("GET", "/api/board", "Authorization: Bearer nonsense\r\n");
  ASSERT_EQ(open.status, 200);
  EXPECT_EQ(with_token.body, open.body);
  EXPECT_EQ(wrong_token.body, open.body);
  // "puuid" covers both the member's name and the accounts, which puuid_of() starts with it.
  // "alice" is the name the token was added under, and 3020 an item that participant() gives each
  // player.
  for (const std::string& secret : {token_, std::string("puuid"), std::string("SECRET42"), std::string("SECRET43"),
                                     std::string("#EUW"), std::string("riot_id"), std::string("alice"),
                                     std::string("3020")}) {
    EXPECT_EQ(open.body.find(secret), std::string::npos) << secret;
  }
  const json doc = json::parse(open.body);
  EXPECT_EQ(doc["players"].size(), 10u);
  ASSERT_EQ(doc["provisional"].size(), 1u);
  // One game played and two needed make the three that rank a player. The name comes without its
  // tag.
  EXPECT_EQ(doc["provisional"][0], json::parse(R"({"name":"Newcomer","games":1,"needed":2})"));
  EXPECT_EQ(doc["session"]["shown"][0]["teams"][0]["players"][0]["name"], "Tagged");
  // The statistics stay the members' alone.
  EXPECT_EQ(request("GET", "/api/stats").status, 401);
}

TEST_F(Page, BoardRemadeOnlyAfterAnUploadAddsAGame) {
  const Reply empty = request("GET", "/api/board");
  // Before any game the session is a JSON null, not an empty object.
  EXPECT_EQ(json::parse(empty.body)["session"], nullptr);
  sync(upload({game(1, five_against_five("A"), "CLASSIC", 1765000000000)}, "A1#EUW"));
  const Reply one = request("GET", "/api/board");
  EXPECT_NE(one.header("etag"), empty.header("etag"));
  EXPECT_EQ(json::parse(one.body)["session"]["games"], 1);
  // The browser's copy is stale now: it is given the new one.
  EXPECT_EQ(request("GET", "/api/board", "If-None-Match: " + empty.header("etag") + "\r\n").status, 200);
  // The same game again, and a game kept that does not count: the same board.
  sync(upload({game(1, five_against_five("A"), "CLASSIC", 1765000000000)}, "A1#EUW"));
  // A 304 for the earlier tag shows that uploading the same game again left the board as it was.
  EXPECT_EQ(request("GET", "/api/board", "If-None-Match: " + one.header("etag") + "\r\n").status, 304);
  // One player a side. sync() checks that this game is not refused, so the unchanged board below
  // comes from its not counting, not from its being turned away.
  sync(upload({game(2, {{"A1#EUW", 100, true}, {"Duo#EUW", 200, false}}, "CLASSIC", 1765000600000)}, "A1#EUW"));
  const Reply still = request("GET", "/api/board");
  EXPECT_EQ(still.body, one.body);
  // A new game id, an hour after the first, won by the other side. The session then counts games 1
  // and 3, which makes 2; game 2 stays out.
  sync(upload({game(3, five_against_five("A", false), "CLASSIC", 1765003600000)}, "A1#EUW"));
  EXPECT_EQ(json::parse(request("GET", "/api/board").body)["session"]["games"], 2);
}

TEST_F(Page, OtherAddressesAndMethodsKeepTheJson404) {
  const struct {
    std::string method;
    std::string path;
  } cases[] = {
      {"POST", "/"}, {"PUT", "/"}, {"DELETE", "/site.css"}, {"POST", "/api/board"}, {"GET", "/index.htm"},
      {"GET", "/site.css/"}, {"GET", "/SITE.CSS"}, {"GET", "//site.css"}, {"GET", "/../site.css"},
      {"GET", "/site/site.css"}, {"GET", "/favicon.ico"}, {"GET", "/api/board/x"}, {"HEAD", "/api/nothing"},
  };
  for (const auto& c : cases) {
    // The zero length gives POST and PUT a clear, empty body. The path goes out as written, so
    // "/../site.css" reaches the server without a client tidying it first.
    const Reply r = request(c.method, c.path, "Content-Length: 0\r\n");
    EXPECT_EQ(r.status, 404) << c.method << " " << c.path;
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8") << c.path;
    EXPECT_EQ(r.header("cache-control"), "no-store") << c.path;
    EXPECT_FALSE(r.has("etag")) << c.path;
    // An answer to HEAD has no body, and parsing an empty text would throw. Comparing parsed
    // values leaves spacing out of it.
    if (c.method != "HEAD") EXPECT_EQ(json::parse(r.body), json::parse(R"({"error":"not found"})")) << c.path;
  }
}

}  // namespace
}  // namespace rookbook
