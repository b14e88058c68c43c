#pragma once
// The group's server (build/rookbook-server) from tests: its admin verbs run
// to their end, and its service as a real process on 127.0.0.1 that ends
// with the test program (it follows ROOKBOOK_STANDIN_PARENT like a stand-in).

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/stand_in.h"

namespace rookbook::testing_support {

struct Finished {
  int status = -1;  // the exit status; -1 when it did not exit by itself
  std::string out;
  std::string err;
};

// Runs `argv` to its end, its outputs caught in files of `dir`.
inline Finished run_to_end(const std::vector<std::string>& argv, const fs::path& dir) {
  const fs::path out = dir / "command.out", err = dir / "command.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
}

// `EXE --db DB token add NAME`, its outputs in files of `dir`: the new
// member's token, or "" (with the reason in `error`) when it failed.
inline std::string add_member(const std::string& exe, const fs::path& db, const std::string& name, const fs::path& dir,
                              std::string& error) {
  const Finished f = run_to_end({exe, "--db", db.string(), "token", "add", name}, dir);
  if (f.status != 0) {
    error = f.err;
    return "";
  }
  return f.out.substr(0, f.out.find('\n'));
}

// `rookbook-server --db DB serve --listen 127.0.0.1:0 EXTRA...`, up once it said "ready PORT".
class ServerProcess {
 public:
  ServerProcess(const std::string& exe, const fs::path& db, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{exe, "--db", db.string(), "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(argv);
    const std::string line = child_->read_line();
    if (line.rfind("ready ", 0) != 0) throw std::runtime_error("rookbook-server did not start: " + line);
    port_ = std::stoi(line.substr(6));
  }
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // SIGTERM, or SIGKILL as a crash would end it; waits for the end.
  void stop(int sig = SIGTERM) {
    if (child_) child_->stop(sig);
    child_.reset();
  }

 private:
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

// A plain TCP connection to 127.0.0.1, for requests no HTTP library would send.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      throw std::runtime_error("could not connect");
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  int fd() const { return fd_; }

  // False when the server no longer takes bytes.
  bool send_text(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Everything until the server closes the connection or `limit` passes.
  struct Received {
    std::string text;
    bool closed = false;  // the server closed it (or reset it)
    std::chrono::milliseconds after{0};
  };
  Received read_until_closed(std::chrono::milliseconds limit) {
    Received r;
    const auto start = std::chrono::steady_clock::now();
    char buf[4096];
    for (;;) {
      const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) break;
      timeval tv{static_cast<time_t>(left.count() / 1000), static_cast<suseconds_t>((left.count() % 1000) * 1000)};
      setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        r.text.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        r.closed = true;
        break;
      }
    }
    r.after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return r;
  }

 private:
  int fd_ = -1;
};

// The status of a raw HTTP answer ("HTTP/1.1 413 ..."), 0 when there is none.
inline int status_of(const std::string& answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

}  // namespace rookbook::testing_support
