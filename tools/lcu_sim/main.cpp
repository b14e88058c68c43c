// LeagueClientSim: a stand-in for the League Client's local HTTPS interface.
//
//   LeagueClientSim --scenario DIR [--lockfile-dir DIR] [--ca-out FILE]
//                   [--expired-cert] [--request-log FILE] [--auth-log FILE] [--generate GAMES:CUSTOM]
//                   [--ca-dir DIR] [--sha1] [--keep-alive-seconds N]
//                   [--stream-mode MODE] [--signed-out]
//
// Listens on a free port of 127.0.0.1 with a certificate from a throw-away
// authority (written to --ca-out; --ca-dir keeps one authority across starts),
// writes "LeagueClient:pid:port:password:https" to DIR/lockfile (default: next to the executable, as the real client does),
// prints "ready PORT" and serves until SIGTERM or SIGINT, then removes the
// lockfile. Each request is logged to --request-log as "PORT TARGET", PORT
// being the client's side of its connection. --keep-alive-seconds closes a
// connection idle that long (default 5, like httplib). --sha1 makes the authority and the certificate the way the real
// client's are: RSA 2048 signed with SHA-1. SIGKILL leaves the lockfile behind, like a crashed client. It also
// ends (with SIGTERM) when the process that started it dies. --signed-out
// starts it as the real client starts before the player signs in: the
// current summoner and the player's match lists answer 404 {"errorCode":
// "RPC_ERROR", "httpStatus": 404, "message": "You are not logged in."} until
// /_test/sign-in.
//
// The same port serves the event stream (WebSocket, WAMP 1.0; see front.h)
// with the same credentials and certificate. Tests drive it with POST
// requests, with the same credentials (control.cpp):
//   /_test/phase        body: a gameflow phase; published as an event and
//                       served at /lol-gameflow/v1/gameflow-phase
//   /_test/end-game     a finished custom game enters the history (newest
//                       first), then the phase becomes "EndOfGame"; with a
//                       body {"delay_ms": N} the phase comes first and the
//                       game N ms later
//   /_test/sign-in      the player signs in: the current summoner and the
//                       match lists are served, and every stream subscribed
//                       hears OnJsonApiEvent_lol-summoner_v1_current-summoner
//                       (data: current-summoner.json) and
//                       OnJsonApiEvent_lol-login_v1_session (data: a session
//                       in the state "SUCCEEDED"), each an "Update"
//   /_test/publish      body: a message sent as it is to every open stream
//   /_test/drop-stream  every open stream ends at once
//   /_test/refuse-upgrade, /_test/silent   body "true" or "false"
//   /_test/stream-mode  body: how every stream behaves from now on (and
//                       --stream-mode MODE from the start): "normal",
//                       "flood", "flood-changing", "drop-after-upgrade",
//                       "ping-flood", "empty-fragments" or "binary" (stream_mode.h)
//
// The scenario folder holds the documents, served as they are (routes.cpp, games.h):
//   current-summoner.json, current-ranked-stats.json,
//   matches.json (for /lol-match-history/v1/products/lol/{puuid}/matches),
//   games/{id}.json (for /lol-match-history/v1/games/{id}),
//   faults.json: {"<path>": {"status": N, "body": "...", "content_type": "...",
//                            "delay_ms": N, "cut": true}}
// A path without a document answers 404 with a JSON error, as the client does.
// --generate makes a realistic history for the scenario's player instead:
// GAMES games of which CUSTOM are custom games with ten-player detail
// documents; documents in the folder still win over generated ones.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include <httplib.h>

#include "common/service.h"
#include "common/test_tls.h"
#include "lcu_sim/control.h"
#include "lcu_sim/credentials.h"
#include "lcu_sim/front.h"
#include "lcu_sim/games.h"
#include "lcu_sim/options.h"
#include "lcu_sim/routes.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const standin::Options opts = standin::parse_options(argc, argv);

  standin::begin_service();

  standin::TlsIdentity tls = standin::make_tls_identity("Rookbook Test LCU Authority", opts.expired_cert,
                                                         opts.ca_dir.string(), opts.sha1);
  {
    std::ofstream(opts.ca_out, std::ios::binary) << tls.ca_pem;
  }
  standin::Credentials credentials(opts.auth_log);
  standin::Front front(
      [&](SSL_CTX* ctx) {
        // A SHA-1 chain is below OpenSSL's default security level, as the real client's is.
        if (opts.sha1) SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION);
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        return SSL_CTX_use_certificate(ctx, tls.server_cert) == 1 && SSL_CTX_use_PrivateKey(ctx, tls.server_key) == 1;
      },
      [&](const std::string& authorization) { return credentials.check(authorization); });
  if (!front.valid()) {
    std::cerr << "TLS setup failed\n";
    return 1;
  }
  front.set_mode(opts.stream_mode);

  standin::Games games(opts.scenario, opts.generate_games, opts.generate_custom);
  games.set_signed_in(!opts.signed_out);
  httplib::Server server;  // on an inner port, behind the front's TLS
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(opts.keep_alive_seconds);
  standin::add_routes(server, opts, credentials, games);
  standin::add_control_paths(server, credentials, games, front);

  const fs::path lockfile = opts.lockfile_dir / "lockfile";
  standin::ServeHooks hooks;
  hooks.front = [&](int inner_port) { return front.start(inner_port); };
  hooks.on_ready = [&](int port) {
    const fs::path tmp = opts.lockfile_dir / "lockfile.tmp";
    std::ofstream(tmp, std::ios::binary) << "LeagueClient:" << getpid() << ":" << port << ":"
                                         << credentials.password() << ":https";
    fs::rename(tmp, lockfile);
  };
  hooks.on_stop = [&] {
    std::error_code ec;
    fs::remove(lockfile, ec);  // as the real client does when it closes
  };
  return standin::serve_until_signalled(server, 0, hooks);
}
