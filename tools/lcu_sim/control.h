#pragma once
// The paths tests drive the stand-in with: POST /_test/* with the client's
// credentials (see main.cpp for each), changing the games and the streams.

#include <httplib.h>

#include "lcu_sim/credentials.h"
#include "lcu_sim/front.h"
#include "lcu_sim/games.h"

namespace standin {

void add_control_paths(httplib::Server& server, Credentials& credentials, Games& games, Front& front);

}  // namespace standin
