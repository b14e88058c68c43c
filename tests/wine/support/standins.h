#pragma once
// What tests/wine/standins.mjs started for a Windows test program: each
// stand-in by the name the run gave it, with its port and its files as
// Windows paths. A test whose stand-in was not started skips.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/files.h"

namespace rookbook::wine_support {

struct StandIn {
  int port = 0;
  std::string origin;       // http://127.0.0.1:PORT, for the plain-HTTP stand-ins
  std::string password;     // the League Client's
  std::string token;        // the community server's
  std::string dir;          // the League Client's folder, with its lockfile
  std::string ca_file;      // its authority, PEM
  std::string scenario;     // its documents
  std::string faults;       // the faults file it reads on every request
  std::string request_log;  // "PORT TARGET" a line per request
  std::string auth_log;     // every Authorization header it received, a line each
};

inline std::optional<StandIn> standin(const std::string& name) {
  const char* text = std::getenv("ROOKBOOK_STANDINS");
  if (text == nullptr) return std::nullopt;
  const nlohmann::json all = nlohmann::json::parse(text, nullptr, false);
  if (!all.is_object() || !all.contains(name)) return std::nullopt;
  const nlohmann::json& s = all[name];
  StandIn out;
  out.port = s.value("port", 0);
  out.origin = s.value("origin", "");
  out.password = s.value("password", "");
  out.token = s.value("token", "");
  out.dir = s.value("dir", "");
  out.ca_file = s.value("caFile", "");
  out.scenario = s.value("scenario", "");
  out.faults = s.value("faults", "");
  out.request_log = s.value("requestLog", "");
  out.auth_log = s.value("authLog", "");
  return out;
}

// The whole file, or "" when it cannot be read.
inline std::string read_text(const std::string& path) {
  return read_regular_file(path, std::size_t{256} << 20).text;
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Lines of a log, without their ends.
inline std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace rookbook::wine_support

// Skips the test when its stand-in was not started (the program run alone).
#define ROOKBOOK_STANDIN_OR_SKIP(var, name)                                      \
  const auto var##_found = ::rookbook::wine_support::standin(name);              \
  if (!var##_found) GTEST_SKIP() << "no stand-in " << name << " (run by standins.mjs)"; \
  const ::rookbook::wine_support::StandIn& var = *var##_found
