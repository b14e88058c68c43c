// The page as the Windows build embeds it: every file of ui/ and the subset
// fonts, served with its type, the index filled in, the font faces merged,
// and the bridge script beside it.

#include <gtest/gtest.h>

#include <string>

#include "shell/page_files.h"

namespace rookbook::shell {
namespace {

PageConfig page_config() {
  PageConfig page;
  page.content_security_policy = "default-src 'self'";
  page.ddragon_url = "https://ddragon.example";
  page.site_url = "https://site.example/";
  page.default_game_version = "14.1.1";
  page.unknown_champion_prefix = "Champion ";
  return page;
}

TEST(EmbeddedPage, EveryBundledFileIsServedWithItsType) {
  auto built = PageFiles::build(embedded_page(), page_config());
  ASSERT_TRUE(built.ok()) << built.error();
  const PageFiles& files = built.value();
  std::size_t served = 0;
  bool font = false;
  for (const EmbeddedFile& file : embedded_page()) {
    if (file.path == kFontFacesPath) continue;
    const PageAnswer answer = files.answer("GET", file.path);
    ASSERT_EQ(answer.status, 200) << file.path;
    EXPECT_NE(answer.headers.find("Content-Type: " + std::string(served_type(file.path))), std::string::npos);
    EXPECT_FALSE(answer.body.empty()) << file.path;
    if (file.path != "/index.html" && file.path != "/styles.css") EXPECT_EQ(answer.body, file.bytes) << file.path;
    font = font || served_type(file.path) == "font/woff2";
    ++served;
  }
  EXPECT_EQ(served, files.size());
  EXPECT_TRUE(font) << "no subset font is bundled";
  for (const char* path : {"/index.html", "/main.js", "/styles.css", "/assets/logo.png", "/fonts/inter-400.woff2"}) {
    EXPECT_NE(files.find(path), nullptr) << path;
  }
}

TEST(EmbeddedPage, TheIndexIsFilledAndTheFontFacesMerged) {
  auto built = PageFiles::build(embedded_page(), page_config());
  ASSERT_TRUE(built.ok()) << built.error();
  const std::string index(built.value().answer("GET", "/index.html").body);
  EXPECT_EQ(index.find("{{"), std::string::npos) << "a placeholder is left in index.html";
  EXPECT_NE(index.find("https://ddragon.example"), std::string::npos);
  const std::string styles(built.value().answer("GET", "/styles.css").body);
  EXPECT_EQ(styles.find("{{font_faces}}"), std::string::npos);
  EXPECT_NE(styles.find("@font-face"), std::string::npos);
}

TEST(EmbeddedPage, TheBridgeScriptSpeaksWebView2) {
  const auto scripts = embedded_shell_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].path, "/bridge.js");
  const std::string script(scripts[0].bytes);
  EXPECT_NE(script.find("window.chrome?.webview"), std::string::npos);
  EXPECT_NE(script.find("Object.defineProperty(window, 'rookbook'"), std::string::npos);
}

}  // namespace
}  // namespace rookbook::shell
