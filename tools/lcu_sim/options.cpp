/*
 * Turns the command line into an Options value in one left-to-right pass, so a repeated option
 * keeps its last value. Settings that depend on others are completed after the pass, and bad usage
 * ends the process instead of returning.
 */
#include "lcu_sim/options.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace standin {

Options parse_options(int argc, char** argv) {
  namespace fs = std::filesystem;
  Options o;
  // Set before the loop so that --lockfile-dir can replace it.
  o.lockfile_dir = fs::canonical("/proc/self/exe").parent_path();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures `i` by reference: taking a value also advances the loop past it, so the value is
    // never read as an option.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--scenario") o.scenario = next();
    else if (a == "--lockfile-dir") o.lockfile_dir = next();
    else if (a == "--ca-out") o.ca_out = next();
    else if (a == "--request-log") o.request_log = next();
    else if (a == "--auth-log") o.auth_log = next();
    else if (a == "--keep-alive-seconds") o.keep_alive_seconds = std::stoi(next());
    else if (a == "--expired-cert") o.expired_cert = true;
    else if (a == "--sha1") o.sha1 = true;
    else if (a == "--signed-out") o.signed_out = true;
    else if (a == "--ca-dir") o.ca_dir = next();
    else if (a == "--stream-mode") {
      const std::string v = next();
      const auto mode = stream_mode(v);
      if (!mode) {
        std::cerr << "unknown stream mode " << v << "\n";
        std::exit(2);
      }
      o.stream_mode = *mode;
    }
    else if (a == "--generate") {
      const std::string v = next();
      const auto colon = v.find(':');
      o.generate_games = std::stoi(v.substr(0, colon));
      // "20:5" gives 20 and 5; a plain "20" has no colon, so the whole text is the first number
      // and the second is 0.
      o.generate_custom = colon == std::string::npos ? 0 : std::stoi(v.substr(colon + 1));
    }
    else {
      std::cerr << "unknown option " << a << "\n";
      std::exit(2);
    }
  }
  if (o.scenario.empty()) {
    std::cerr << "usage: LeagueClientSim --scenario DIR [--lockfile-dir DIR] [--ca-out FILE] [--expired-cert] "
                 "[--request-log FILE] [--auth-log FILE] [--generate GAMES:CUSTOM] [--ca-dir DIR] [--sha1] "
                 "[--signed-out]\n";
    std::exit(2);
  }
  // Waits until lockfile_dir is final, so the order of the two options doesn't matter.
  if (o.ca_out.empty()) o.ca_out = o.lockfile_dir / "riotgames-test-ca.pem";
  return o;
}

}  // namespace standin
