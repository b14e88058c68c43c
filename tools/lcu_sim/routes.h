#pragma once
// The League Client paths the stand-in serves, every one a GET with the
// client's credentials: the scenario's documents, the match history (games.h)
// and the gameflow phase, with the faults of faults.json before them.

#include <string>

#include <httplib.h>

#include "lcu_sim/credentials.h"
#include "lcu_sim/games.h"
#include "lcu_sim/options.h"

namespace standin {

// Answers with the client's JSON error: {"errorCode", "httpStatus", "message"}.
void error_json(httplib::Response& res, int status, const std::string& code, const std::string& message);

// Whether `req` carries the client's credentials; if not, answers 401 as the client does.
bool authorized(Credentials& credentials, const httplib::Request& req, httplib::Response& res);

// Every GET: logged to options.request_log as "PORT TARGET", then answered
// from `games` and the scenario folder, or 404 with a JSON error.
void add_routes(httplib::Server& server, const Options& options, Credentials& credentials, const Games& games);

}  // namespace standin
