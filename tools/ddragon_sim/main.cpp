// DataDragonSim: a stand-in for Riot Games' Data Dragon on 127.0.0.1 (plain HTTP).
//
//   DataDragonSim --data DIR [--port N]
//
// DIR/versions.json is served at /api/versions.json and DIR/champion.json at
// /cdn/{version}/data/en_US/champion.json for every listed version and 14.24.1. Images are
// generated placeholders: /cdn/{v}/img/champion/{Name}.png for the table's
// members, /cdn/{v}/img/item/{id}.png and /cdn/{v}/img/profileicon/{id}.png for
// positive ids. DIR/faults.json (read on every request) makes a path misbehave.

#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "common/png.h"
#include "common/service.h"

namespace fs = std::filesystem;

// Both JSON files are read once, before serving, and the handler below captures main's locals by
// reference, so serving has to stay inside main.
int main(int argc, char** argv) {
  standin::begin_service();
  fs::path data;
  int port = 0;
  bool no_images = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option with a value counts only when another argument follows, and ++i consumes that
    // value. A trailing "--data" is skipped, which leaves data empty and ends in the usage
    // message.
    if (a == "--no-images") no_images = true;
    else if (a == "--data" && i + 1 < argc) data = argv[++i];
    else if (a == "--port" && i + 1 < argc) port = std::stoi(argv[++i]);
  }
  if (data.empty()) {
    std::cerr << "usage: DataDragonSim --data DIR [--port N] [--no-images]\n";
    return 2;
  }
  // These texts are also the response bodies, sent unparsed. A missing file is served as "[]" or
  // "{}", leaving only the default version and no champion images.
  const auto versions_text = standin::read_file(data / "versions.json").value_or("[]");
  const auto table_text = standin::read_file(data / "champion.json").value_or("{}");
  std::set<std::string> versions, champions;
  for (const auto& v : nlohmann::json::parse(versions_text, nullptr, false)) {
    if (v.is_string()) versions.insert(v.get<std::string>());
  }
  versions.insert("14.24.1");  // the program's default version is always served
  const auto table = nlohmann::json::parse(table_text, nullptr, false);
  // The key is tested first because operator[] on a const json must not be given a missing key.
  // Malformed text parses to a discarded value, for which contains is false.
  if (table.contains("data") && table["data"].is_object()) {
    for (const auto& [name, entry] : table["data"].items()) champions.insert(name);
  }

  std::mutex cache_mutex;
  std::map<std::string, std::string> images;
  // httplib runs handlers on several threads, so the lock covers both lookup and insert, and the
  // image is returned as a copy. The key leaves out the size because the kind already fixes it.
  auto image = [&](const std::string& key, int size) {
    std::lock_guard lock(cache_mutex);
    auto it = images.find(key);
    if (it != images.end()) return it->second;
    // The OR keeps each colour byte at 64 or more: 0x001080 becomes 0x4050C0.
    const auto rgb = static_cast<std::uint32_t>(std::hash<std::string>{}(key)) & 0xFFFFFF;
    return images[key] = standin::placeholder_png(size, rgb | 0x404040);
  };

  httplib::Server server;
  const std::regex table_path(R"(^/cdn/([^/]+)/data/en_US/champion\.json$)");
  const std::regex image_path(R"(^/cdn/([^/]+)/img/(champion|item|profileicon)/([^/]+)\.png$)");
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    // Faults come before routing, so they can also hit paths that would otherwise get a 404.
    if (standin::apply_fault(data / "faults.json", req, res)) return;
    std::smatch m;
    if (req.path == "/api/versions.json") {
      res.set_content(versions_text, "application/json");
    } else if (std::regex_match(req.path, m, table_path) && versions.count(m[1])) {
      res.set_content(table_text, "application/json");
    } else if (std::regex_match(req.path, m, image_path) && versions.count(m[1])) {
      const std::string kind = m[2], name = m[3];
      // Champion names must match a table key exactly, case included. Ids must be digits without a
      // leading zero: "1001" passes, "0" and "007" do not.
      const bool known = kind == "champion" ? champions.count(name) > 0
                                            : !name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
                                                  name != "0" && name.front() != '0';
      if (!known || no_images) {
        res.status = 404;
        res.set_content("<Error><Code>NoSuchKey</Code></Error>", "application/xml");
        return;
      }
      res.set_header("Cache-Control", "max-age=3600");
      res.set_content(image(kind + "/" + name, kind == "item" ? 64 : 120), "image/png");
    } else {
      res.status = 404;
      res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    }
  });
  return standin::serve_until_signalled(server, port);
}
