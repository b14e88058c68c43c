#pragma once
// Following the League Client for the window: whether it runs, and its
// gameflow phase, as events for the page.
//
//   "lcu-status"     {"connected": true|false}  on every change: the
//                    client's event stream opened, or it ended (the client
//                    closed, crashed or stopped answering)
//   "gameflow-phase" {"phase": "..."}            each phase the client reports
//   "game-ended"     {}                          the phase reached "EndOfGame"
//
// While no client runs, the lockfile lookup is repeated every second; a
// stream that ends is tried again after 1, 2 and 4 seconds, then every 5,
// and at once after a new lockfile (a restart on another port) is found.

#include <stop_token>

#include "core/command.h"

namespace rookbook {

struct Settings;

// Runs until `stop` is requested.
void follow_league_client(const Settings& settings, std::stop_token stop, const EventSink& events);

}  // namespace rookbook
