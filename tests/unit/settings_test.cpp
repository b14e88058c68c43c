#include "core/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "support/files.h"

namespace rookbook {
namespace {

EnvLookup fake_env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(NormalizeOrigin, AcceptsOriginsAndRejectsEverythingElse) {
  const struct {
    const char* in;
    const char* out;  // nullptr: rejected
  } cases[] = {
      {"https://ddragon.leagueoflegends.com", "https://ddragon.leagueoflegends.com"},
      {"https://ddragon.leagueoflegends.com/", "https://ddragon.leagueoflegends.com"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"ftp://example.org", nullptr},
      {"https://", nullptr},
      {"https://example.org/path", nullptr},
      {"https://user@example.org", nullptr},
      {"https://example.org?x", nullptr},
      {"https://exa mple.org", nullptr},
      {"https://example.org\" onload=\"x", nullptr},
      {"example.org", nullptr},
      // Hosts and ports libcurl's URL parser refuses.
      {"https://:::", nullptr},
      {"https://:443", nullptr},
      {"https://[]", nullptr},
      {"https://[:::]", nullptr},
      {"https://[::1", nullptr},
      {"https://[::1]x", nullptr},
      {"https://[1:2:3:4:5:6:7:8:9]", nullptr},
      {"https://[1::2::3]", nullptr},
      {"https://[::ffff:1.2.3.256]", nullptr},
      {"https://example.org:", nullptr},
      {"https://example.org:0", nullptr},
      {"https://example.org:65536", nullptr},
      {"https://example.org:+80", nullptr},
      {"https://example.org:80:80", nullptr},
      {"https://example.org:8a", nullptr},
      // and the ones it takes.
      {"https://[1:2:3:4:5:6:7:8]:65535/", "https://[1:2:3:4:5:6:7:8]:65535"},
      {"https://[::ffff:10.0.0.1]", "https://[::ffff:10.0.0.1]"},
      {"https://[fe80::]:1", "https://[fe80::]:1"},
      {"http://localhost:4000", "http://localhost:4000"},
  };
  for (const auto& c : cases) {
    auto got = normalize_origin(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(got) << c.in;
    } else {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, c.out);
    }
  }
}

TEST(LoadSettings, EnvironmentWinsOverFileWhichWinsOverDefaults) {
  const auto dir = testing_support::make_temp_dir("rookbook-settings-");
  std::filesystem::create_directories(dir / "rookbook");
  {
    std::ofstream(dir / "rookbook" / "settings.json")
        << R"({"server_url":"https://stats.example.org/","server_token":"from-file"})";
  }

  auto from_file = load_settings(fake_env({{testing_support::kConfigHomeVariable, dir.string()}}));
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  EXPECT_EQ(from_file.value().server_url, "https://stats.example.org");
  EXPECT_EQ(from_file.value().server_token, "from-file");
  EXPECT_EQ(from_file.value().ddragon_url, "https://ddragon.leagueoflegends.com");
  EXPECT_FALSE(from_file.value().devtools_port);

  auto from_env = load_settings(fake_env({{testing_support::kConfigHomeVariable, dir.string()},
                                          {"ROOKBOOK_SERVER_URL", "http://127.0.0.1:4000"},
                                          {"ROOKBOOK_SERVER_TOKEN", "from-env"},
                                          {"ROOKBOOK_DDRAGON_URL", "http://127.0.0.1:4001/"},
                                          {"ROOKBOOK_DEVTOOLS_PORT", "9333"}}));
  ASSERT_TRUE(from_env.ok()) << from_env.error();
  EXPECT_EQ(from_env.value().server_url, "http://127.0.0.1:4000");
  EXPECT_EQ(from_env.value().server_token, "from-env");
  EXPECT_EQ(from_env.value().ddragon_url, "http://127.0.0.1:4001");
  EXPECT_EQ(from_env.value().devtools_port, 9333);

  {
    std::ofstream(dir / "rookbook" / "settings.json") << "not json";
  }
  auto broken = load_settings(fake_env({{testing_support::kConfigHomeVariable, dir.string()}}));
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("is not a JSON object"), std::string::npos);
  EXPECT_EQ(broken.error().find("not json"), std::string::npos) << "the file's content is never echoed";
  std::filesystem::remove_all(dir);
}

TEST(LoadSettings, UnusableValuesNameTheSetting) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"ROOKBOOK_DDRAGON_URL", "ddragon"},
      {"ROOKBOOK_DDRAGON_URL", ""},
      {"ROOKBOOK_SERVER_URL", "https://x.org/api"},
      // The token never travels in clear text to another machine.
      {"ROOKBOOK_SERVER_URL", "http://stats.example.org"},
      {"ROOKBOOK_SERVER_URL", "http://127.0.0.1.example.org:8080"},
      {"ROOKBOOK_SERVER_URL", "http://128.0.0.1"},
      {"ROOKBOOK_SERVER_URL", "http://127.0.0.256"},
      {"ROOKBOOK_SERVER_URL", "http://[::2]:80"},
      {"ROOKBOOK_DEVTOOLS_PORT", "0"},
      {"ROOKBOOK_DEVTOOLS_PORT", "65536"},
      {"ROOKBOOK_DEVTOOLS_PORT", "92a"},
      {"ROOKBOOK_AUTO_SYNC", "yes"},
      {"ROOKBOOK_AUTO_SYNC", "2"},
  };
  for (const auto& c : cases) {
    auto s = load_settings(fake_env({{"HOME", "/nonexistent"}, {c.name, c.value}}));
    ASSERT_FALSE(s.ok()) << c.name << "=" << c.value;
    EXPECT_NE(s.error().find(c.name), std::string::npos) << s.error();
  }
}

// Auto-sync is off unless asked for: the file's member, overridden by the environment.
TEST(LoadSettings, AutoSyncIsOffUnlessAskedFor) {
  const auto dir = testing_support::make_temp_dir("rookbook-autosync-");
  std::filesystem::create_directories(dir / "rookbook");
  const struct {
    const char* file;  // the settings file, or nullptr for none
    const char* env;   // ROOKBOOK_AUTO_SYNC, or nullptr when unset
    bool expected;
  } cases[] = {
      {nullptr, nullptr, false}, {nullptr, "1", true},          {nullptr, "true", true},
      {nullptr, "0", false},     {nullptr, "", false},          {R"({"auto_sync":true})", nullptr, true},
      {R"({"auto_sync":true})", "0", false},                    {R"({"auto_sync":false})", "false", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "rookbook" / "settings.json");
    if (c.file != nullptr) std::ofstream(dir / "rookbook" / "settings.json") << c.file;
    std::map<std::string, std::string> vars{{testing_support::kConfigHomeVariable, dir.string()}};
    if (c.env != nullptr) vars.emplace("ROOKBOOK_AUTO_SYNC", c.env);
    auto s = load_settings(fake_env(vars));
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.value().auto_sync, c.expected) << (c.file ? c.file : "-") << " " << (c.env ? c.env : "-");
  }
  std::filesystem::remove_all(dir);
}

// A settings folder of its own under the temporary folder, removed at the end.
class SettingsFile : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path file() const { return dir_ / "rookbook" / "settings.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
  }
  Result<Settings> load(std::map<std::string, std::string> vars = {}) {
    vars.emplace(testing_support::kConfigHomeVariable, dir_.string());
    return load_settings(fake_env(std::move(vars)));
  }

  std::filesystem::path dir_ = testing_support::make_temp_dir("rookbook-settings-");
};

// A settings file that is not a small regular file stops the start at once
// with a sentence naming it: it is never waited on nor read whole.
TEST_F(SettingsFile, OnlyASmallRegularFileIsRead) {
  const testing_support::Watchdog watchdog(std::chrono::seconds(10));
  for (const auto& c : testing_support::unusable_files()) {
    std::filesystem::remove_all(file());
    std::filesystem::create_directories(file().parent_path());
    c.make(file());
    const auto started = std::chrono::steady_clock::now();
    const auto s = load();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100)) << c.name;
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), "The settings file " + file().string() + " " +
                             testing_support::unusable_file_problem(c, 1 << 20))
        << c.name;
  }
}

TEST_F(SettingsFile, AMemberOfTheWrongTypeIsNamedWithWhatItIs) {
  const struct {
    const char* file;
    const char* said;  // after "The setting "
  } cases[] = {
      {R"({"auto_sync":"true"})", "auto_sync in the settings file PATH is a string, not true or false"},
      {R"({"auto_sync":1})", "auto_sync in the settings file PATH is a number, not true or false"},
      {R"({"server_url":["https://x.org"]})", "server_url in the settings file PATH is an array, not a string"},
      {R"({"server_token":null})", "server_token in the settings file PATH is null, not a string"},
      {R"({"server_token":{"value":"t"}})", "server_token in the settings file PATH is an object, not a string"},
  };
  for (const auto& c : cases) {
    write(c.file);
    const auto s = load();
    ASSERT_FALSE(s.ok()) << c.file;
    std::string expected = std::string("The setting ") + c.said;
    expected.replace(expected.find("PATH"), 4, file().string());
    EXPECT_EQ(s.error(), expected);
  }
  write(R"({"unknown":5,"auto_sync":true})");
  EXPECT_TRUE(load().ok()) << "unknown members stay ignored";
}

// A token that could end its header and begin another is refused, naming
// where it came from.
TEST_F(SettingsFile, ATokenThatCouldBreakItsHeaderIsRefused) {
  const struct {
    const char* name;
    std::string token;
    const char* problem;  // nullptr: accepted
  } cases[] = {
      {"header injection", "abc\r\nX-Injected: yes", "holds a control character"},
      {"line feed", "abc\ndef", "holds a control character"},
      {"tab", "abc\tdef", "holds a control character"},
      {"escape", "abc\x1b[2J", "holds a control character"},
      {"delete", "abc\x7f", "holds a control character"},
      {"leading space", " abc", "starts or ends with a space"},
      {"trailing space", "abc ", "starts or ends with a space"},
      {"ordinary", "3f0c9a7e5b1d4c2a", nullptr},
      {"inner space", "abc def", nullptr},
  };
  for (const auto& c : cases) {
    // From the environment.
    write("{}");
    auto s = load({{"ROOKBOOK_SERVER_TOKEN", c.token}});
    ASSERT_EQ(s.ok(), c.problem == nullptr) << c.name;
    if (c.problem) EXPECT_EQ(s.error(), std::string("The setting ROOKBOOK_SERVER_TOKEN ") + c.problem) << c.name;
    // From the settings file.
    write(nlohmann::json{{"server_token", c.token}}.dump());
    s = load();
    ASSERT_EQ(s.ok(), c.problem == nullptr) << c.name;
    if (c.problem) {
      EXPECT_EQ(s.error(), "The setting server_token in the settings file " + file().string() + " " + c.problem)
          << c.name;
    } else {
      EXPECT_EQ(s.value().server_token, c.token);
    }
  }
}

// Read for the window, what cannot be used is set aside with a line saying
// so, and everything else still counts; read for a command, the same stops.
TEST_F(SettingsFile, TheWindowSetsAsideWhatItCannotUse) {
  const struct {
    const char* name;
    const char* file;  // nullptr: no file
    std::map<std::string, std::string> env;
    const char* server_url;
    bool token_set;
    bool auto_sync;
    const char* problem;  // the one line, PATH for the file's path; nullptr: none
  } cases[] = {
      {"all usable", R"({"server_url":"https://group.example","server_token":"t1","auto_sync":true})", {},
       "https://group.example", true, true, nullptr},
      {"not JSON", R"({"server_url":)", {}, "", false, false,
       "The settings file PATH is not a JSON object: the file is not used"},
      {"not an object", "[1]", {}, "", false, false, "The settings file PATH is not a JSON object: the file is not used"},
      {"a member of another type", R"({"server_url":"https://group.example","auto_sync":"yes"})", {}, "", false, false,
       "The setting auto_sync in the settings file PATH is a string, not true or false: the file is not used"},
      {"plain http to another machine", R"({"server_url":"http://group.example","auto_sync":true})", {}, "", false,
       true,
       "The setting ROOKBOOK_SERVER_URL must use https:// unless it names this machine (127.0.0.0/8, [::1] or "
       "localhost): no server is used"},
      {"not an address", R"({"server_url":"group example"})", {}, "", false, false,
       "The setting ROOKBOOK_SERVER_URL is not an http or https origin: no server is used"},
      {"a token with a line break", R"({"server_url":"https://group.example","server_token":"a\nb"})", {},
       "https://group.example", false, false,
       "The setting server_token in the settings file PATH holds a control character: no token is sent"},
      {"the environment's address", "{}", {{"ROOKBOOK_SERVER_URL", "ftp://group.example"}}, "", false, false,
       "The setting ROOKBOOK_SERVER_URL is not an http or https origin: no server is used"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_ / "rookbook");
    if (c.file != nullptr) write(c.file);
    auto vars = c.env;
    vars.emplace(testing_support::kConfigHomeVariable, dir_.string());
    const auto s = load_settings(fake_env(vars), nullptr, SettingsProblems::kSetAside);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
    EXPECT_EQ(s.value().server_url, c.server_url) << c.name;
    EXPECT_EQ(!s.value().server_token.empty(), c.token_set) << c.name;
    EXPECT_EQ(s.value().auto_sync, c.auto_sync) << c.name;
    std::vector<std::string> expected;
    if (c.problem != nullptr) {
      std::string line = c.problem;
      if (auto at = line.find("PATH"); at != std::string::npos) line.replace(at, 4, file().string());
      expected.push_back(line);
    }
    EXPECT_EQ(s.value().problems, expected) << c.name;
    // A command stops at the same problem, with the same text before the colon.
    const auto strict = load_settings(fake_env(vars));
    EXPECT_EQ(strict.ok(), c.problem == nullptr) << c.name;
    if (c.problem != nullptr) EXPECT_TRUE(expected[0].starts_with(strict.error() + ": ")) << c.name << ": " << strict.error();
  }
  // Other settings are the program's own, not the player's: they still stop it.
  EXPECT_FALSE(load_settings(fake_env({{"ROOKBOOK_DDRAGON_URL", "not an origin"}}), nullptr, SettingsProblems::kSetAside).ok());
}

// Each changeable setting says where its value came from, and a token the
// file keeps for one server is never used for another.
TEST_F(SettingsFile, EachValueKnowsWhereItCameFrom) {
  const char* const a = "https://a.example.org";
  const struct {
    const char* file;
    std::map<std::string, std::string> env;
    SettingSource server_url, server_token, auto_sync;
    const char* token;
  } cases[] = {
      {nullptr, {}, SettingSource::kDefault, SettingSource::kDefault, SettingSource::kDefault, ""},
      {R"({"server_url":"https://a.example.org","server_token":"t","auto_sync":false})", {},
       SettingSource::kFile, SettingSource::kFile, SettingSource::kFile, "t"},
      {R"({"server_url":"https://a.example.org","server_token":"t","server_token_origin":"https://a.example.org"})",
       {}, SettingSource::kFile, SettingSource::kFile, SettingSource::kDefault, "t"},
      // Kept for another server: not this one's.
      {R"({"server_url":"https://b.example.org","server_token":"t","server_token_origin":"https://a.example.org"})",
       {}, SettingSource::kFile, SettingSource::kDefault, SettingSource::kDefault, ""},
      {R"({"server_url":"https://b.example.org","server_token":"t","server_token_origin":"https://a.example.org"})",
       {{"ROOKBOOK_SERVER_URL", a}}, SettingSource::kEnvironment, SettingSource::kFile, SettingSource::kDefault, "t"},
      {R"({"server_token":"t","auto_sync":true})",
       {{"ROOKBOOK_SERVER_URL", a}, {"ROOKBOOK_SERVER_TOKEN", "e"}, {"ROOKBOOK_AUTO_SYNC", "0"}},
       SettingSource::kEnvironment, SettingSource::kEnvironment, SettingSource::kEnvironment, "e"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file());
    if (c.file != nullptr) write(c.file);
    const auto s = load(c.env);
    ASSERT_TRUE(s.ok()) << s.error();
    const std::string label = c.file != nullptr ? c.file : "no file";
    EXPECT_EQ(s.value().sources.server_url, c.server_url) << label;
    EXPECT_EQ(s.value().sources.server_token, c.server_token) << label;
    EXPECT_EQ(s.value().sources.auto_sync, c.auto_sync) << label;
    EXPECT_EQ(s.value().server_token, c.token) << label;
  }
}

TEST_F(SettingsFile, TheTokensOriginMustBeText) {
  write(R"({"server_token":"t","server_token_origin":5})");
  const auto s = load();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "The setting server_token_origin in the settings file " + file().string() +
                           " is a number, not a string");
}

TEST(LoadSettings, PlainHttpServerOnlyOnThisMachine) {
  for (const char* url : {"http://127.0.0.1:4000", "http://127.1.2.3", "http://localhost:8080", "http://[::1]:9",
                          "https://stats.example.org", "https://10.0.0.2:8443"}) {
    auto s = load_settings(fake_env({{"HOME", "/nonexistent"}, {"ROOKBOOK_SERVER_URL", url}}));
    EXPECT_TRUE(s.ok()) << url << ": " << (s.ok() ? "" : s.error());
  }
}

}  // namespace
}  // namespace rookbook
