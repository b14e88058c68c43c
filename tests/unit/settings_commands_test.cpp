// get_settings and set_settings through the command table, with the real
// settings file and the system's credential store as this run finds it: the
// Secret Service or none (tests/secret_service.sh), or the Credential
// Manager under Wine. ROOKBOOK_TEST_CREDENTIAL_STORE says which to expect.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/settings_commands.h"
#include "core/credentials.h"
#include "core/settings.h"
#include "core/settings_holder.h"
#include "support/files.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_text;
using testing_support::write_text;

// "present": a store answers; "absent": none does.
bool store_expected() {
#ifdef ROOKBOOK_TEST_CREDENTIAL_STORE
  return std::string_view(ROOKBOOK_TEST_CREDENTIAL_STORE) == "present";
#else
  const char* v = std::getenv("ROOKBOOK_TEST_CREDENTIAL_STORE");
  return v != nullptr && std::string_view(v) == "present";
#endif
}

// An origin no other run of these tests uses: a real store outlives the run.
std::string fresh_origin(const char* name) {
  static std::random_device random;
  return std::string("https://") + name + "-" + std::to_string(random()) + ".example.org";
}

class SettingsCommands : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("rookbook-settings-commands-");
    file_ = dir_ / "rookbook" / "settings.json";
  }
  void TearDown() override {
    // Nothing of these tests stays in the user's store.
    if (store_) {
      for (const std::string& origin : origins_) (void)store_->remove(origin);
    }
    fs::remove_all(dir_);
  }

  // The program as it starts, with these environment variables besides the config folder.
  void start(std::map<std::string, std::string> env = {}) {
    env[testing_support::kConfigHomeVariable] = dir_.string();
    env_ = std::move(env);
    store_ = system_credential_store(std::chrono::milliseconds(5000));
    auto loaded = SettingsHolder::load(lookup(), store_);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    holder_ = std::move(loaded).value();
  }

  EnvLookup lookup() const {
    return [values = env_](const char* name) -> std::optional<std::string> {
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }

  EnvLookup lookup_without_token() const {
    auto values = env_;
    values.erase("ROOKBOOK_SERVER_TOKEN");
    return [values](const char* name) -> std::optional<std::string> {
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }

  CommandOutput call(std::string_view name, const json& args) {
    const std::shared_ptr<const Settings> snapshot = holder_->current();
    return dispatch(name, args.dump(), CommandContext{*snapshot, {}, holder_.get()});
  }

  // The answer of a call that must succeed, as a document.
  json ok(std::string_view name, const json& args) {
    const CommandOutput out = call(name, args);
    EXPECT_TRUE(out.ok()) << name << " " << args.dump() << ": " << out.error();
    return out.ok() ? json::parse(out.value()) : json();
  }

  std::string origin(const char* name) {
    origins_.push_back(fresh_origin(name));
    return origins_.back();
  }

  json file_document() const { return json::parse(read_text(file_)); }

  fs::path dir_;
  fs::path file_;
  std::map<std::string, std::string> env_;
  std::shared_ptr<CredentialStore> store_;
  std::unique_ptr<SettingsHolder> holder_;
  std::vector<std::string> origins_;
};

TEST_F(SettingsCommands, EachChangeIsCheckedWrittenAndInEffectForLaterCalls) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string a = origin("a");
  const std::string b = origin("b");
  const char* kept = store_expected() ? "store" : "file";

  const json fresh = ok("get_settings", json::object());
  EXPECT_EQ(fresh["server_url"], nullptr);
  EXPECT_EQ(fresh["token_set"], false);
  EXPECT_EQ(fresh["auto_sync"], false);
  EXPECT_EQ(fresh["sources"], json({{"server_url", "default"}, {"server_token", "default"}, {"auto_sync", "default"}}));

  // Refused calls write nothing, not even the parts of them that were fine.
  const struct {
    json args;
    const char* error;
  } refused[] = {
      {{{"server_url", "ftp://x.example.org"}}, "The setting server_url is not an http or https origin"},
      {{{"server_url", "https://x.example.org/path"}}, "The setting server_url is not an http or https origin"},
      {{{"server_url", "http://stats.example.org"}},
       "The setting server_url must use https:// unless it names this machine (127.0.0.0/8, [::1] or localhost)"},
      {{{"server_url", std::string(400, 'a')}}, "The setting server_url is too long"},
      {{{"server_url", 5}}, "The setting server_url must be text or null"},
      {{{"server_url", a}, {"token", "two\nlines"}}, "The setting token holds a control character"},
      {{{"server_url", a}, {"token", " padded"}}, "The setting token starts or ends with a space"},
      {{{"server_url", a}, {"token", std::string(5000, 't')}}, "The setting token is longer than 4096 bytes"},
      {{{"server_url", a}, {"token", true}}, "The setting token must be text or null"},
      {{{"server_url", a}, {"auto_sync", "yes"}}, "The setting auto_sync must be true or false"},
      {{{"server_url", a}, {"auto_sync", nullptr}}, "The setting auto_sync must be true or false"},
      {{{"token", "tok"}}, "The community server's address is needed before its token"},
  };
  for (const auto& c : refused) {
    const CommandOutput out = call("set_settings", c.args);
    ASSERT_FALSE(out.ok()) << c.args.dump();
    EXPECT_EQ(out.error(), c.error) << c.args.dump();
    EXPECT_FALSE(fs::exists(file_)) << c.args.dump();
    EXPECT_EQ(ok("get_settings", json::object()), fresh) << c.args.dump();
  }

  // Each accepted change answers with the settings now in effect.
  const struct {
    json args;
    json server_url;
    bool token_set;
    const char* token_source;
  } steps[] = {
      {{{"server_url", a + "/"}}, a, false, "default"},
      {{{"token", "token-for-a"}}, a, true, kept},
      // A new address: the old one's token is not found for it.
      {{{"server_url", b}}, b, false, "default"},
      {{{"server_url", a}}, a, true, kept},
      {{{"token", nullptr}}, a, false, "default"},
      {{{"server_url", b}, {"token", "token-for-b"}}, b, true, kept},
      {{{"token", ""}}, b, false, "default"},
      {{{"server_url", ""}}, nullptr, false, "default"},
  };
  for (const auto& step : steps) {
    const json answer = ok("set_settings", step.args);
    EXPECT_EQ(answer["server_url"], step.server_url) << step.args.dump();
    EXPECT_EQ(answer["token_set"], step.token_set) << step.args.dump();
    EXPECT_EQ(answer["sources"]["server_token"], step.token_source) << step.args.dump();
    EXPECT_EQ(ok("get_settings", json::object()), answer) << "a later call sees the change";
    // The token itself never crosses.
    EXPECT_EQ(answer.dump().find("token-for"), std::string::npos);
    // Beside a store the file never holds a token; without one it holds
    // the token of the server it was saved for.
    const std::string text = read_text(file_);
    if (store_expected()) {
      EXPECT_EQ(text.find("token-for"), std::string::npos) << text;
    } else if (step.token_set) {
      EXPECT_EQ(file_document()["server_token_origin"], step.server_url) << text;
    } else if (file_document().contains("server_token")) {
      EXPECT_NE(file_document()["server_token_origin"], step.server_url) << text;
    }
  }

  const json synced = ok("set_settings", {{"auto_sync", true}});
  EXPECT_EQ(synced["auto_sync"], true);
  EXPECT_EQ(synced["sources"]["auto_sync"], "file");
  EXPECT_EQ(file_document()["auto_sync"], true);
  // null puts the address back to the built-in one.
  const json reset = ok("set_settings", {{"server_url", nullptr}});
  EXPECT_EQ(reset["sources"]["server_url"], "default");
  EXPECT_FALSE(file_document().contains("server_url"));
}

TEST_F(SettingsCommands, TheTokenIsKeptWhereTheStoreAllows) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string a = origin("kept");
  const json answer = ok("set_settings", {{"server_url", a}, {"token", "secret-kept"}});
  EXPECT_EQ(answer["token_storage"], store_expected() ? "store" : "file");
  const std::string text = read_text(file_);
  if (store_expected()) {
    EXPECT_EQ(text.find("secret-kept"), std::string::npos) << text;
    const SecretRead read = store_->read(a);
    EXPECT_EQ(read.status, SecretRead::Status::kFound);
    EXPECT_EQ(read.secret, "secret-kept");
  } else {
    EXPECT_EQ(file_document()["server_token"], "secret-kept");
    EXPECT_EQ(file_document()["server_token_origin"], a);
  }
  EXPECT_EQ(holder_->current()->server_token, "secret-kept");
}

TEST_F(SettingsCommands, EnvironmentValuesCannotBeChanged) {
  const struct {
    const char* variable;
    const char* value;
    json args;
    const char* error;
  } cases[] = {
      {"ROOKBOOK_SERVER_URL", "https://env.example.org", {{"server_url", "https://other.example.org"}},
       "The setting server_url is set by the environment variable ROOKBOOK_SERVER_URL and cannot be changed here"},
      {"ROOKBOOK_SERVER_URL", "", {{"server_url", nullptr}},
       "The setting server_url is set by the environment variable ROOKBOOK_SERVER_URL and cannot be changed here"},
      {"ROOKBOOK_SERVER_TOKEN", "env-token", {{"token", "other"}},
       "The setting token is set by the environment variable ROOKBOOK_SERVER_TOKEN and cannot be changed here"},
      {"ROOKBOOK_SERVER_TOKEN", "env-token", {{"token", nullptr}},
       "The setting token is set by the environment variable ROOKBOOK_SERVER_TOKEN and cannot be changed here"},
      {"ROOKBOOK_AUTO_SYNC", "1", {{"auto_sync", false}},
       "The setting auto_sync is set by the environment variable ROOKBOOK_AUTO_SYNC and cannot be changed here"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env{{"ROOKBOOK_SERVER_URL", "https://env.example.org"}};
    env[c.variable] = c.value;
    ASSERT_NO_FATAL_FAILURE(start(env));
    const json before = ok("get_settings", json::object());
    EXPECT_EQ(before["sources"][c.args.begin().key() == "token" ? "server_token" : c.args.begin().key()],
              "environment");
    // Refused even beside a change that would be fine.
    json args = c.args;
    if (!args.contains("auto_sync") && std::string(c.variable) != "ROOKBOOK_AUTO_SYNC") args["auto_sync"] = true;
    const CommandOutput out = call("set_settings", args);
    ASSERT_FALSE(out.ok()) << c.args.dump();
    EXPECT_EQ(out.error(), c.error);
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(ok("get_settings", json::object()), before);
  }
  // What the environment leaves alone can still change.
  ASSERT_NO_FATAL_FAILURE(start({{"ROOKBOOK_SERVER_URL", "https://env.example.org"}}));
  EXPECT_EQ(ok("set_settings", {{"auto_sync", true}})["auto_sync"], true);
}

TEST_F(SettingsCommands, MembersTheProgramDoesNotKnowAreKept) {
  const json original = {{"theme", "dark"}, {"nested", {{"list", {1, 2.5, "three"}}, {"empty", json::object()}}},
                         {"auto_sync", false}};
  write_text(file_, original.dump());
  ASSERT_NO_FATAL_FAILURE(start());
  ok("set_settings", {{"auto_sync", true}, {"server_url", origin("kept-members")}});
  const json after = file_document();
  EXPECT_EQ(after["theme"], "dark");
  EXPECT_EQ(after["nested"], original["nested"]);
  EXPECT_EQ(after["auto_sync"], true);
}

TEST_F(SettingsCommands, ADamagedFileIsReportedAndLeftAsItWas) {
  const struct {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"not JSON", "{\"auto_sync\": tru", "is not a JSON object"},
      {"an array", "[1, 2]", "is not a JSON object"},
      {"a string", "\"settings\"", "is not a JSON object"},
      {"too big", "{\"pad\": \"" + std::string(kMaxSettingsFileBytes, 'x') + "\"}",
       "is larger than the limit of 1048576 bytes"},
  };
  for (const auto& c : cases) {
    write_text(file_, "{}");
    ASSERT_NO_FATAL_FAILURE(start());
    // Damaged while the program runs.
    write_text(file_, c.text);
    const CommandOutput out = call("set_settings", {{"auto_sync", true}});
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error(), "The settings file " + file_.string() + " " + c.problem) << c.name;
    EXPECT_EQ(read_text(file_), c.text) << c.name;
    EXPECT_EQ(ok("get_settings", json::object())["auto_sync"], false) << c.name;
  }
}

TEST_F(SettingsCommands, ATokenAlreadyInTheFileKeepsWorkingUntilSavedAgain) {
  const std::string a = origin("legacy");
  const std::string b = origin("elsewhere");
  write_text(file_, json({{"server_url", a}, {"server_token", "legacy-token"}}).dump());
  ASSERT_NO_FATAL_FAILURE(start());
  json now = ok("get_settings", json::object());
  EXPECT_EQ(now["token_set"], true);
  EXPECT_EQ(now["sources"]["server_token"], "file");
  EXPECT_EQ(now["token_storage"], "file");
  EXPECT_EQ(holder_->current()->server_token, "legacy-token");

  // A new address: the file's token now belongs to the old one.
  now = ok("set_settings", {{"server_url", b}});
  EXPECT_EQ(now["token_set"], false);
  EXPECT_EQ(file_document()["server_token_origin"], a);
  EXPECT_EQ(holder_->current()->server_token, "");
  now = ok("set_settings", {{"server_url", a}});
  EXPECT_EQ(now["token_set"], true);

  // Saved again: into the store, and out of the file.
  now = ok("set_settings", {{"token", "new-token"}});
  EXPECT_EQ(holder_->current()->server_token, "new-token");
  const std::string text = read_text(file_);
  EXPECT_EQ(text.find("legacy-token"), std::string::npos) << text;
  EXPECT_EQ(text.find("new-token") != std::string::npos, !store_expected()) << text;
  EXPECT_EQ(now["sources"]["server_token"], store_expected() ? "store" : "file");
}

TEST_F(SettingsCommands, TheTokenComesFromTheEnvironmentThenTheStoreThenTheFile) {
  const std::string a = origin("order");
  write_text(file_, json({{"server_url", a}, {"server_token", "from-file"}}).dump());
  ASSERT_NO_FATAL_FAILURE(start());
  if (store_expected()) {
    ASSERT_FALSE(store_->store(a, "from-store"));
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(holder_->current()->server_token, "from-store");
    EXPECT_EQ(holder_->current()->sources.server_token, SettingSource::kStore);
  } else {
    EXPECT_EQ(holder_->current()->server_token, "from-file");
    EXPECT_EQ(holder_->current()->sources.server_token, SettingSource::kFile);
  }
  ASSERT_NO_FATAL_FAILURE(start({{"ROOKBOOK_SERVER_TOKEN", "from-env"}}));
  EXPECT_EQ(holder_->current()->server_token, "from-env");
  EXPECT_EQ(holder_->current()->sources.server_token, SettingSource::kEnvironment);
  // Without the store (a run whose command needs no token) the file's token stands.
  auto without = load_settings(lookup_without_token(), nullptr);
  ASSERT_TRUE(without.ok()) << without.error();
  EXPECT_EQ(without.value().server_token, "from-file");
}

TEST_F(SettingsCommands, ACallUnderWayKeepsTheSettingsItStartedWith) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::shared_ptr<const Settings> before = holder_->current();
  ok("set_settings", {{"auto_sync", true}, {"server_url", origin("snapshot")}});
  EXPECT_FALSE(before->auto_sync);
  EXPECT_EQ(before->server_url, "");
  EXPECT_TRUE(holder_->current()->auto_sync);
}

TEST_F(SettingsCommands, WithoutAHolderNothingChanges) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::shared_ptr<const Settings> snapshot = holder_->current();
  const CommandOutput out = dispatch("set_settings", R"({"auto_sync":true})", CommandContext{*snapshot, {}});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "The settings cannot be changed in this run");
  EXPECT_FALSE(fs::exists(file_));
}

#ifndef _WIN32
TEST_F(SettingsCommands, TheFileIsPrivateToTheUser) {
  ASSERT_NO_FATAL_FAILURE(start());
  ok("set_settings", {{"server_url", origin("private")}, {"token", "private-token"}});
  struct stat st{};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(file_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
#endif

TEST(CredentialStore, KeepsEachSecretUnderItsKey) {
  const std::shared_ptr<CredentialStore> store = system_credential_store(std::chrono::milliseconds(5000));
  const std::string a = fresh_origin("store-a");
  const std::string b = fresh_origin("store-b");
  if (!store_expected()) {
    const SecretRead read = store->read(a);
    EXPECT_EQ(read.status, SecretRead::Status::kUnavailable);
    EXPECT_FALSE(read.problem.empty());
    EXPECT_TRUE(store->store(a, "never-kept"));
    return;
  }
  EXPECT_EQ(store->read(a).status, SecretRead::Status::kAbsent);
  ASSERT_FALSE(store->store(a, "first")) << *store->store(a, "first");
  ASSERT_FALSE(store->store(b, "second \xC3\xA9"));
  EXPECT_EQ(store->read(a).secret, "first");
  EXPECT_EQ(store->read(b).secret, "second \xC3\xA9");
  // Saved again: replaced, not doubled.
  ASSERT_FALSE(store->store(a, "third"));
  EXPECT_EQ(store->read(a).secret, "third");
  EXPECT_FALSE(store->remove(a));
  EXPECT_EQ(store->read(a).status, SecretRead::Status::kAbsent);
  EXPECT_EQ(store->read(b).secret, "second \xC3\xA9");
  EXPECT_FALSE(store->remove(a)) << "removing what is not there is no failure";
  EXPECT_FALSE(store->remove(b));
}

#ifndef _WIN32
// A session bus that takes the connection and never says a word: every call
// to the store ends at its bound, and the token goes to the file. Run alone
// (ROOKBOOK_TEST_CREDENTIAL_STORE=silent): the bus a process finds is its own
// for good.
TEST(SilentSecretService, EveryCallEndsAtItsBound) {
  const char* mode = std::getenv("ROOKBOOK_TEST_CREDENTIAL_STORE");
  if (mode == nullptr || std::string_view(mode) != "silent") GTEST_SKIP() << "run with ROOKBOOK_TEST_CREDENTIAL_STORE=silent";
  const fs::path dir = testing_support::make_temp_dir("rookbook-silent-bus-");
  const fs::path socket_path = dir / "bus";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::copy_n(socket_path.c_str(), socket_path.string().size(), address.sun_path);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path.string()).c_str(), 1), 0);

  const auto patience = std::chrono::milliseconds(400);
  const std::shared_ptr<CredentialStore> store = system_credential_store(patience);
  const auto bounded = [&](const char* what, auto call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << what;
  };
  bounded("read", [&] {
    const SecretRead read = store->read("https://silent.example.org");
    EXPECT_EQ(read.status, SecretRead::Status::kUnavailable);
    EXPECT_EQ(read.problem, "the Secret Service did not answer within 400 ms");
  });
  bounded("store", [&] { EXPECT_TRUE(store->store("https://silent.example.org", "t")); });
  bounded("remove", [&] { EXPECT_TRUE(store->remove("https://silent.example.org")); });

  const fs::path config = dir / "config";
  const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == testing_support::kConfigHomeVariable) return config.string();
    return std::nullopt;
  };
  auto holder = SettingsHolder::load(env, store);
  ASSERT_TRUE(holder.ok()) << holder.error();
  bounded("set_settings", [&] {
    const std::shared_ptr<const Settings> snapshot = holder.value()->current();
    const CommandOutput out = dispatch("set_settings", R"({"server_url":"https://silent.example.org","token":"t"})",
                                       CommandContext{*snapshot, {}, holder.value().get()});
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(json::parse(out.value())["token_storage"], "file");
  });
  close(listener);
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace rookbook
