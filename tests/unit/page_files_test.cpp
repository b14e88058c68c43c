/*
 * Runs a small in-memory page through PageFiles::build and checks the status, headers and body
 * that answer() gives for a method and path. The build step picks the files to serve, fills the
 * placeholders from a PageConfig and merges the font faces, so most tests start from built() and
 * change a single config value when they need to. Two free functions are checked by table:
 * served_type, which turns a file name into a content type, and page_path, which turns a full URL
 * into the path that answer() looks up.
 */
#include "shell/page_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rookbook::shell {
namespace {

// Holds one placeholder for each PageConfig field the tests set, all inside double-quoted
// attributes, so a filled value must not be able to close its attribute.
const std::string kIndex =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"{{content_security_policy}}\">"
    "<body data-ddragon=\"{{ddragon_url}}\" data-site=\"{{site_url}}\" data-version=\"{{default_game_version}}\" "
    "data-unknown=\"{{unknown_champion_prefix}}\" data-auto-sync=\"{{auto_sync}}\">";
// The placeholder sits inside a CSS comment, and the merge replaces the whole comment, delimiters
// included.
const std::string kStyles = "/* {{font_faces}} */\nbody { margin: 0 }\n";
const std::string kFaces = "@font-face { font-family: Inter; src: url(inter-400.woff2) }\n";
// The length is given because the data holds NUL bytes: without it the string would stop at the
// first one and keep 8 of the 10 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0", 10);

// Seven of these ten entries are served. The upper-case suffix in mark.SVG, the unlisted .txt and
// the name without a suffix are there to exercise the type lookup.
std::vector<EmbeddedFile> page_files() {
  return {
      {"/index.html", kIndex},
      {"/styles.css", kStyles},
      {"/main.js", "import './view.js';"},
      {"/data/queues.json", "{}"},
      {"/assets/logo.png", kPng},
      {"/assets/mark.SVG", "<svg/>"},
      {"/fonts/inter-400.woff2", "wOF2"},
      {"/fonts/font-faces.css", kFaces},
      {"/notes.txt", "not a page file"},
      {"/Makefile", "no suffix"},
  };
}

PageConfig page_config() {
  PageConfig page;
  page.content_security_policy = "default-src 'self'; img-src https://ddragon.example";
  page.ddragon_url = "https://ddragon.example";
  page.site_url = "https://site.example/";
  page.default_game_version = "14.1.1";
  page.unknown_champion_prefix = "Champion ";
  page.auto_sync = true;
  return page;
}

PageFiles built(const PageConfig& page = page_config()) {
  auto files = PageFiles::build(page_files(), page);
  EXPECT_TRUE(files.ok()) << (files.ok() ? "" : files.error());
  return std::move(files).value();
}

TEST(PageFiles, ServesEachPageFileWithItsType) {
  const PageFiles files = built();
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html;charset=utf-8"},
      {"/styles.css", "text/css;charset=utf-8"},
      {"/main.js", "text/javascript;charset=utf-8"},
      {"/data/queues.json", "application/json"},
      {"/assets/logo.png", "image/png"},
      {"/assets/mark.SVG", "image/svg+xml"},
      {"/fonts/inter-400.woff2", "font/woff2"},
  };
  for (const Case& c : cases) {
    const PageAnswer answer = files.answer("GET", c.path);
    EXPECT_EQ(answer.status, 200) << c.path;
    // The closing line break pins the end of the value, so application/json followed by a charset
    // would fail instead of matching as a prefix.
    EXPECT_NE(answer.headers.find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos)
        << c.path << ": " << answer.headers;
  }
  EXPECT_EQ(files.answer("GET", "/assets/logo.png").body, kPng);  // binary, bytes as they are
  EXPECT_EQ(files.answer("GET", "/main.js").body, "import './view.js';");
}

// font-faces.css has a known suffix but is still held back, since its text already goes out inside
// /styles.css.
TEST(PageFiles, FilesOfOtherTypesAndTheFontFacesAreNotServed) {
  const PageFiles files = built();
  for (const char* path : {"/notes.txt", "/Makefile", "/fonts/font-faces.css"}) {
    EXPECT_EQ(files.find(path), nullptr) << path;
    EXPECT_EQ(files.answer("GET", path).status, 404) << path;
  }
  EXPECT_EQ(files.size(), 7u);
}

TEST(PageFiles, AnUnknownPathIsNotFound) {
  const PageFiles files = built();
  // Paths are matched byte for byte: "/" has no default document, case counts, a leading slash is
  // required, and neither dot segments nor percent escapes are resolved. "/assets/../index.html"
  // is therefore 404 although the file it would resolve to exists.
  for (const char* path : {"/", "/nothing.html", "/index.html/", "/INDEX.HTML", "index.html", "", "/../index.html",
                           "/assets/../index.html", "/index.html%00"}) {
    const PageAnswer answer = files.answer("GET", path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.reason, "Not Found");
    EXPECT_TRUE(answer.body.empty());
  }
}

TEST(PageFiles, OnlyGetIsAnswered) {
  const PageFiles files = built();
  // The path exists, so the 405 comes from the method alone. Method names are case-sensitive, and
  // HEAD is not treated as a GET without a body.
  for (const char* method : {"POST", "PUT", "DELETE", "HEAD", "OPTIONS", "get", ""}) {
    const PageAnswer answer = files.answer(method, "/index.html");
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_TRUE(answer.body.empty()) << method;
  }
}

TEST(PageFiles, SendsTheContentSecurityPolicyAsAHeader) {
  const PageFiles files = built();
  for (const char* path : {"/index.html", "/main.js", "/assets/logo.png"}) {
    EXPECT_NE(files.answer("GET", path).headers.find(
                  "Content-Security-Policy: default-src 'self'; img-src https://ddragon.example\r\n"),
              std::string::npos)
        << path;
  }
}

TEST(PageFiles, APolicyWithALineBreakStaysOneHeader) {
  PageConfig page = page_config();
  // CR and LF each become one space, which is why two spaces are expected before Set-Cookie. The
  // text stays in the policy value and does not start a header of its own.
  page.content_security_policy = "default-src 'self'\r\nSet-Cookie: a=b";
  const std::string headers = built(page).answer("GET", "/index.html").headers;
  EXPECT_EQ(headers.find("\r\nSet-Cookie"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Content-Security-Policy: default-src 'self'  Set-Cookie: a=b\r\n"), std::string::npos)
      << headers;
}

TEST(PageFiles, FillsTheIndexPlaceholders) {
  const PageFiles files = built();
  const std::string index(files.answer("GET", "/index.html").body);
  // The quotes of 'self' are escaped here but sent raw in the header, because only the index is
  // HTML. The trailing space of "Champion " must survive.
  EXPECT_EQ(index,
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src &#39;self&#39;; img-src "
            "https://ddragon.example\">"
            "<body data-ddragon=\"https://ddragon.example\" data-site=\"https://site.example/\" data-version=\"14.1.1\" "
            "data-unknown=\"Champion \" data-auto-sync=\"true\">");
  EXPECT_EQ(index.find("{{"), std::string::npos);
}

TEST(PageFiles, EscapesTheValuesItFillsIn) {
  PageConfig page = page_config();
  page.ddragon_url = "https://x.example/\"><script>alert(1)</script>";
  page.site_url = "https://a.example/?a=1&b=2";
  page.default_game_version = "<b>";
  page.unknown_champion_prefix = "it's";
  page.auto_sync = false;
  // The body is copied into a string within this one expression, while the temporary PageFiles it
  // came from still exists.
  const std::string index(built(page).answer("GET", "/index.html").body);
  EXPECT_NE(index.find("data-ddragon=\"https://x.example/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""),
            std::string::npos)
      << index;
  // An ampersand is escaped once, and the entities made for other characters are not escaped
  // again: a quote gives &quot; and not &amp;quot;.
  EXPECT_NE(index.find("data-site=\"https://a.example/?a=1&amp;b=2\""), std::string::npos) << index;
  EXPECT_NE(index.find("data-version=\"&lt;b&gt;\""), std::string::npos) << index;
  EXPECT_NE(index.find("data-unknown=\"it&#39;s\""), std::string::npos) << index;
  EXPECT_NE(index.find("data-auto-sync=\"false\""), std::string::npos) << index;
  EXPECT_EQ(index.find("<script>"), std::string::npos);
}

TEST(PageFiles, AValueThatLooksLikeAPlaceholderIsNotFilledAgain) {
  PageConfig page = page_config();
  page.ddragon_url = "{{site_url}}";
  const std::string index(built(page).answer("GET", "/index.html").body);
  EXPECT_NE(index.find("data-ddragon=\"{{site_url}}\""), std::string::npos) << index;
}

TEST(PageFiles, MergesTheFontFacesIntoTheStyles) {
  const std::string styles(built().answer("GET", "/styles.css").body);
  // The faces end with a line break and the one after the replaced comment stays, hence the blank
  // line between the two parts.
  EXPECT_EQ(styles, kFaces + "\nbody { margin: 0 }\n");
}

// Each list holds one of the two required files, so each refusal is down to the other one being
// absent.
TEST(PageFiles, APageWithoutItsIndexOrStylesIsRefused) {
  const std::vector<EmbeddedFile> no_index = {{"/styles.css", kStyles}};
  const std::vector<EmbeddedFile> no_styles = {{"/index.html", kIndex}};
  EXPECT_FALSE(PageFiles::build(no_index, page_config()).ok());
  EXPECT_FALSE(PageFiles::build(no_styles, page_config()).ok());
}

// The suffix is what follows the last dot of the final path segment, compared whole and without
// regard to case. The dot in "/a.b/c" belongs to a directory and gives no type, and "jsx" does not
// pass for "js".
TEST(PageFiles, TypesComeFromTheEndOfTheName) {
  EXPECT_EQ(served_type("/a/b.min.js"), "text/javascript;charset=utf-8");
  EXPECT_EQ(served_type("/a.b/c"), "");
  EXPECT_EQ(served_type("/a/.js"), "text/javascript;charset=utf-8");
  EXPECT_EQ(served_type("/a/b.jsx"), "");
  EXPECT_EQ(served_type("/a/b."), "");
  EXPECT_EQ(served_type("/a/b.Woff2"), "font/woff2");
}

TEST(PagePath, TakesThePathOfAUrlOnTheOrigin) {
  constexpr std::string_view origin = "https://rookbook.localhost";
  struct Case {
    const char* url;
    std::optional<std::string_view> path;
  };
  // The origin must be followed directly by a slash. Comparing the beginning alone would accept
  // rookbook.localhost.example.com, a port, or the @ form, where the text before the @ is user
  // info and the host is evil.example. Host case is ignored, and the path ends before a query or
  // fragment.
  const Case cases[] = {
      {"https://rookbook.localhost/index.html", "/index.html"},
      {"https://rookbook.localhost/", "/"},
      {"https://rookbook.localhost/main.js?v=2", "/main.js"},
      {"https://rookbook.localhost/index.html#matches", "/index.html"},
      {"https://ROOKBOOK.localhost/a.css", "/a.css"},
      {"https://rookbook.localhost", std::nullopt},
      {"https://rookbook.localhost.example.com/index.html", std::nullopt},
      {"https://rookbook.localhost:8443/index.html", std::nullopt},
      {"https://rookbook.localhost@evil.example/index.html", std::nullopt},
      {"http://rookbook.localhost/index.html", std::nullopt},
      {"https://example.com/index.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(page_path(c.url, origin), c.path) << c.url;
}

}  // namespace
}  // namespace rookbook::shell
