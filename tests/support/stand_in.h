#pragma once
// Starts and stops the stand-in services from tests: real processes serving
// real HTTPS on 127.0.0.1.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "support/files.h"

extern char** environ;

namespace rookbook::testing_support {

namespace fs = std::filesystem;

// A child process whose standard output is read line by line.
class Child {
 public:
  Child(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The environment, and this process named as the stand-in's starter.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).starts_with("ROOKBOOK_STANDIN_PARENT=")) continue;
      env_text.emplace_back(*e);
    }
    env_text.push_back("ROOKBOOK_STANDIN_PARENT=" + std::to_string(getpid()));
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
      throw std::runtime_error("could not start " + argv[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~Child() { stop(SIGTERM); }

  std::string read_line() {
    char buf[4096];
    if (fgets(buf, sizeof buf, out_) == nullptr) return {};
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  void stop(int sig) {
    if (pid_ > 0) {
      kill(pid_, sig);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (out_ != nullptr) {
      fclose(out_);
      out_ = nullptr;
    }
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

// A stand-in service from build/tools that prints "ready PORT" once listening.
class Service {
 public:
  Service(const std::string& exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe);
    child_ = std::make_unique<Child>(args);
    const std::string line = child_->read_line();
    if (line.rfind("ready ", 0) != 0) throw std::runtime_error(exe + " did not start: " + line);
    port_ = std::stoi(line.substr(6));
  }
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void stop() { child_.reset(); }

 private:
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

// The stand-in community server with a folder of its own: its sample
// statistics, and a faults file that a test rewrites while it runs. With
// `rules` (an object, see tools/community_sim/main.cpp) it answers as a
// server that judges what it is sent, under rules a test may change too.
class CommunityStandIn {
 public:
  CommunityStandIn(const std::string& exe, const std::string& stats_json, const std::string& token,
                   const nlohmann::json& rules = nullptr)
      : dir_(make_temp_dir("rookbook-community-")) {
    write_text(dir_ / "stats.json", stats_json);
    std::vector<std::string> args{"--stats", (dir_ / "stats.json").string(), "--token", token, "--faults",
                                  (dir_ / "faults.json").string()};
    if (rules.is_object()) {
      set_rules(rules);
      args.insert(args.end(), {"--rules", (dir_ / "rules.json").string()});
    }
    service_ = std::make_unique<Service>(exe, args);
  }
  ~CommunityStandIn() {
    service_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string origin() const { return service_->origin(); }
  // Answers `path` with a status and body, a delay, a body cut short or a gzip bomb.
  void fault(const std::string& path, const nlohmann::json& how) {
    write_text(dir_ / "faults.json", nlohmann::json{{path, how}}.dump());
  }
  void clear_faults() { write_text(dir_ / "faults.json", "{}"); }
  // Read on its next request; only for a stand-in started with rules.
  void set_rules(const nlohmann::json& rules) { write_text(dir_ / "rules.json", rules.dump()); }
  void stop() { service_->stop(); }

 private:
  fs::path dir_;
  std::unique_ptr<Service> service_;
};

// The stand-in League Client, run from its own temporary folder so that the
// program's process scan finds its lockfile there.
struct LcuStandInOptions {
  bool expired_cert = false;
  bool sha1 = false;  // an authority and leaf signed with SHA-1, like the real client's
  std::string generate;  // "GAMES:CUSTOM": a generated history
  int keep_alive_seconds = 0;  // closes a connection idle that long; 0: the stand-in's default
  std::string stream_mode;  // how its event streams behave from the upgrade on (see its stream_mode.h)
  bool signed_out = false;  // no player until /_test/sign-in
};

class LcuStandIn {
 public:
  using Options = LcuStandInOptions;

  explicit LcuStandIn(Options options = {}) : dir_(make_temp_dir("rookbook-lcu-")) {
    fs::copy_file(ROOKBOOK_LCU_SIM, dir_ / "LeagueClientSim");
    fs::create_directories(scenario());
    options_ = options;
  }
  ~LcuStandIn() {
    child_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path scenario() const { return dir_ / "scenario"; }
  fs::path lockfile() const { return dir_ / "lockfile"; }
  fs::path ca_file() const { return dir_ / "ca.pem"; }
  fs::path request_log() const { return dir_ / "requests.log"; }
  // Every Authorization header it received, a line each.
  fs::path auth_log() const { return dir_ / "authorizations.log"; }
  int port() const { return port_; }

  void put(const std::string& name, const nlohmann::json& doc) { write_text(scenario() / name, doc.dump()); }
  void put_text(const std::string& name, const std::string& text) { write_text(scenario() / name, text); }

  // Answers `path` with a status and body, a delay, or a body cut short.
  void fault(const std::string& path, const nlohmann::json& how) {
    faults_[path] = how;
    put("faults.json", faults_);
  }

  void start() {
    refuse_other_clients();
    std::vector<std::string> argv{(dir_ / "LeagueClientSim").string(), "--scenario", scenario().string(),
                                  "--ca-out", ca_file().string(), "--request-log", request_log().string(),
                                  "--auth-log", auth_log().string()};
    if (options_.expired_cert) argv.push_back("--expired-cert");
    if (options_.sha1) argv.push_back("--sha1");
    if (options_.keep_alive_seconds > 0) {
      argv.push_back("--keep-alive-seconds");
      argv.push_back(std::to_string(options_.keep_alive_seconds));
    }
    if (!options_.generate.empty()) {
      argv.push_back("--generate");
      argv.push_back(options_.generate);
    }
    if (options_.signed_out) argv.push_back("--signed-out");
    if (!options_.stream_mode.empty()) {
      argv.push_back("--stream-mode");
      argv.push_back(options_.stream_mode);
    }
    child_ = std::make_unique<Child>(argv);
    const std::string line = child_->read_line();
    if (line.rfind("ready ", 0) != 0) throw std::runtime_error("stand-in client did not start: " + line);
    port_ = std::stoi(line.substr(6));
  }
  void stop() { child_.reset(); }
  // Ends it like a crash: the lockfile stays behind.
  void crash() {
    if (child_) child_->stop(SIGKILL);
    child_.reset();
  }

  std::string password() const {
    const std::string text = read_text(lockfile());
    std::vector<std::string> pieces;
    std::stringstream s(text);
    for (std::string piece; std::getline(s, piece, ':');) pieces.push_back(piece);
    return pieces.at(3);
  }

  // Each request's target, in order.
  // POSTs `body` to one of the stand-in's control paths ("/_test/phase", ...),
  // with its credentials; true when it answered 200.
  bool control(const std::string& path, const std::string& body = {}) const {
    CURL* curl = curl_easy_init();
    const std::string url = "https://127.0.0.1:" + std::to_string(port_) + path;
    const std::string ca = ca_file().string();
    const std::string user = "riot:" + password();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_USERPWD, user.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t n, void*) { return size * n; });
    // Not curl's default form type, whose bodies the server bounds to 8 KB.
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    long status = 0;
    const bool sent = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return sent && status == 200;
  }

  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const Request& r : requests_with_ports()) out.push_back(r.target);
    return out;
  }
  // Each request with the program's port of the connection it came on.
  struct Request {
    int port;
    std::string target;
  };
  std::vector<Request> requests_with_ports() const {
    std::vector<Request> out;
    std::stringstream s(read_text(request_log()));
    for (std::string line; std::getline(s, line);) {
      const auto space = line.find(' ');
      out.push_back({std::stoi(line.substr(0, space)), line.substr(space + 1)});
    }
    return out;
  }

 private:
  // The program finds the client by scanning for processes named like it: a
  // test of that scan is only sound while this stand-in is the only one.
  void refuse_other_clients() const {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
      if (ec) continue;
      if (ascii_lower(exe.filename().string()).find("leagueclient") == std::string::npos) continue;
      // A zombie no longer runs (here PID 1 may never reap it).
      const std::string stat = read_text(entry.path() / "stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
      throw std::runtime_error("another process named like the League Client is running (pid " + pid + ", " +
                               exe.string() + "); these tests need the stand-in to be the only one: end that process");
    }
  }

  fs::path dir_;
  Options options_;
  nlohmann::json faults_ = nlohmann::json::object();
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

}  // namespace rookbook::testing_support
