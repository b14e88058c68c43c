#pragma once
// Following the League Client for the window: whether it runs, and its
// gameflow phase, as events for the page.
//
//   "lcu-status"     {"connected": true|false, "client": N} on every change:
//                    the client's event stream opened, or it ended (the
//                    client closed, crashed or stopped answering). N counts
//                    client instances (a new lockfile is a new one), so a
//                    stream back to the same client is known as such; it is
//                    left out while no lockfile is found.
//   "gameflow-phase" {"phase": "..."}  each change of the client's phase
//   "game-ended"     {}                the phase changed to "EndOfGame"
//   "lcu-signed-in"  {"signed_in": true|false}  the client's player signed in
//                    or out, as its current-summoner and login-session
//                    events tell; each change once, however many events say
//                    it (a client started before the player signs in has
//                    no player to load until then)
//
// While no client runs, the lockfile lookup is repeated every second; a
// stream that ends is tried again after 1, 2 and 4 seconds, then every 5,
// and at once after a new lockfile (a restart on another port) is found. A
// stream that lasted under 5 seconds, or was closed as misbehaving, counts as
// a failed try: the wait after it keeps growing. A failure of any kind is
// reported once on standard error, and the following goes on.

#include <stop_token>

#include "core/command.h"

namespace rookbook {

struct Settings;

// Runs until `stop` is requested.
void follow_league_client(const Settings& settings, std::stop_token stop, const EventSink& events);

}  // namespace rookbook
