#pragma once
// What the stand-in services share: faults read from a file on every request,
// the "ready PORT" line, a clean stop on SIGTERM or SIGINT, and an end
// together with the process that started the stand-in.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

namespace standin {

inline std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// gzip of `count` spaces: a small reply that decodes to a large one.
inline std::string gzip_of_spaces(std::size_t count) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string chunk(1 << 20, ' ');
  std::string out;
  char buffer[1 << 16];
  for (std::size_t left = count;;) {
    const std::size_t n = std::min(left, chunk.size());
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(n);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

// faults.json: {"<path>": {"status": N, "body": "...", "content_type": "...",
// "delay_ms": N, "cut": true, "gzip_spaces": N}}; "cut" promises more body
// than it sends, or, with no body at all, ends the connection right after the
// headers; "gzip_spaces" answers a gzip-encoded body of N spaces.
// "headers": {"Name": "value"} adds fields to the answer, and "filler_headers"
// N more, X-Filler-1 to X-Filler-N, each "filler_bytes" long (a peer's
// oversized header block); with nothing else, the route answers as usual.
// Returns true when the fault answered the request.
inline bool apply_fault(const std::filesystem::path& faults_file, const httplib::Request& req,
                        httplib::Response& res) {
  const auto text = read_file(faults_file);
  if (!text) return false;
  const auto faults = nlohmann::json::parse(*text, nullptr, false);
  if (!faults.is_object()) return false;
  const auto it = faults.find(req.path);
  if (it == faults.end() || !it->is_object()) return false;
  const nlohmann::json& f = *it;
  if (f.contains("delay_ms")) std::this_thread::sleep_for(std::chrono::milliseconds(f["delay_ms"].get<int>()));
  if (const auto fields = f.find("headers"); fields != f.end() && fields->is_object()) {
    for (const auto& [name, value] : fields->items()) res.set_header(name, value.get<std::string>());
  }
  const std::string filler(f.value("filler_bytes", std::size_t{1}), 'x');
  for (int i = 1; i <= f.value("filler_headers", 0); ++i) res.set_header("X-Filler-" + std::to_string(i), filler);
  if (f.contains("gzip_spaces")) {
    res.status = f.value("status", 200);
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzip_of_spaces(f["gzip_spaces"].get<std::size_t>()), "application/json");
    return true;
  }
  if (!f.contains("status") && !f.contains("body") && !f.contains("body_hex") && !f.value("cut", false)) {
    return false;  // only a delay
  }
  std::string body = f.value("body", std::string());
  // "body_hex" carries bytes that JSON text cannot, such as invalid UTF-8.
  if (const std::string hex = f.value("body_hex", std::string()); !hex.empty()) {
    body.clear();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) body.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  const std::string type = f.value("content_type", std::string("application/json"));
  res.status = f.value("status", 200);
  if (f.value("cut", false)) {
    res.set_content_provider(body.size() + 1000, type, [body](size_t, size_t, httplib::DataSink& sink) {
      if (!body.empty()) sink.write(body.data(), body.size());
      return false;
    });
  } else {
    res.set_content(body, type);
  }
  return true;
}

// The first call of every stand-in's main, before any thread exists: SIGTERM
// and SIGINT wait for serve_until_signalled, and the kernel sends the stand-in
// SIGTERM when the process that started it dies, even by a crash, so that no
// test leaves a stand-in behind. The parent's id says nothing here: a
// container's entry point, a PID namespace's first process or a subreaper
// may start a stand-in on purpose as process 1's child.
// (ROOKBOOK_STANDIN_PARENT, when set, is the starter's process id.)
inline void begin_service() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A starter that names itself closes the one gap the signal leaves: a
  // starter that died before prctl, whose stand-in now has another parent.
  if (const char* starter = std::getenv("ROOKBOOK_STANDIN_PARENT"); starter != nullptr &&
      std::to_string(getppid()) != starter) {
    std::_Exit(0);
  }
}

struct ServeHooks {
  // A front that takes the connections first: given the bound port, it
  // returns the port to announce (the one clients use).
  std::function<int(int bound)> front;
  std::function<void(int port)> on_ready;  // bound, before "ready PORT" is printed
  std::function<void()> on_stop;           // after the signal, before the stand-in ends
};

// Binds to a free port of 127.0.0.1 (or `port`), prints "ready PORT", serves
// until SIGTERM or SIGINT.
inline int serve_until_signalled(httplib::Server& server, int port = 0, const ServeHooks& hooks = {}) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  server.set_tcp_nodelay(true);  // headers and body go out as separate writes
  const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::cerr << "could not listen\n";
    return 1;
  }
  const int announced = hooks.front ? hooks.front(bound) : bound;
  if (hooks.on_ready) hooks.on_ready(announced);
  std::thread serving([&] { server.listen_after_bind(); });
  std::cout << "ready " << announced << std::endl;
  int sig = 0;
  sigwait(&signals, &sig);
  if (hooks.on_stop) hooks.on_stop();
  server.stop();
  // The listening thread can stay blocked in accept() after stop(); a stand-in
  // has nothing to flush, so it ends without waiting for it.
  serving.detach();
  std::_Exit(0);
}

}  // namespace standin
