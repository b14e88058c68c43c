#pragma once
// The stand-in client's command line (see main.cpp), each setting with its one default.

#include <filesystem>

#include "lcu_sim/stream_mode.h"

namespace standin {

struct Options {
  std::filesystem::path scenario;
  std::filesystem::path lockfile_dir;  // default: the executable's folder, as the real client's
  std::filesystem::path ca_out;        // default: riotgames-test-ca.pem in lockfile_dir
  std::filesystem::path request_log;
  std::filesystem::path auth_log;  // every Authorization header received, a line each
  int keep_alive_seconds = 5;      // like httplib's
  bool expired_cert = false;
  bool sha1 = false;
  bool signed_out = false;  // the player signs in later (/_test/sign-in)
  std::filesystem::path ca_dir;
  StreamMode stream_mode = StreamMode::kNormal;
  int generate_games = 0;
  int generate_custom = 0;
};

// The options of `argv`; an unknown option, a missing value or no --scenario
// ends the process with status 2 after saying why on stderr.
Options parse_options(int argc, char** argv);

}  // namespace standin
