#pragma once
// rookbook-server as a real process whose standard error goes to a file, for
// tests that read what it logs (and what it must never log).

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/stand_in.h"

namespace rookbook::testing_support {

class LoggedServer {
 public:
  // `rookbook-server --db DB serve --listen 127.0.0.1:0 EXTRA...`, its log in
  // `log`, up once it said "ready PORT". The shell execs the server, which
  // stays this process's child and so ends with it.
  LoggedServer(const std::string& exe, const fs::path& db, const fs::path& log, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{"/bin/sh", "-c",       "exec \"$0\" \"$@\" 2>'" + log.string() + "'",
                                  exe,       "--db",     db.string(),
                                  "serve",   "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(argv);
    const std::string line = child_->read_line();
    if (line.rfind("ready ", 0) != 0) throw std::runtime_error("rookbook-server did not start: " + read_text(log));
    port_ = std::stoi(line.substr(6));
  }
  int port() const { return port_; }
  // SIGTERM, then waits for the end.
  void stop() { child_.reset(); }

 private:
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

}  // namespace rookbook::testing_support
