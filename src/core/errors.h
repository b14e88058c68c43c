#pragma once
// Every error text a command answers with, in one table, so that each
// difference between commands is visibly deliberate. The page shows these
// texts as they are.

#include <string>
#include <string_view>

#include "core/http.h"

namespace rookbook::errors {

// ---- Fixed sentences -----------------------------------------------------------
// get_profile and get_match_history without a lockfile.
inline constexpr std::string_view kClientNotFound = "League Client not found. Make sure the client is open.";
// debug_game_data, a diagnostic, says it shorter.
inline constexpr std::string_view kClientNotFoundBrief = "League Client not found";
inline constexpr std::string_view kLockfileUnreadable = "Failed to parse lockfile";
inline constexpr std::string_view kNoPuuid = "Could not get player PUUID";
inline constexpr std::string_view kNoMatchData = "No match data found";
// fetch_server_stats and sync_data send nothing without these.
inline constexpr std::string_view kNoServer = "The community server is not configured (set ROOKBOOK_SERVER_URL)";
inline constexpr std::string_view kNoToken =
    "The community server's access token is not configured (set ROOKBOOK_SERVER_TOKEN or \"server_token\" in the "
    "settings file)";

// ---- A failed request: a prefix for each kind of failure, then its description ----
struct RequestTexts {
  std::string_view transport;  // no response arrived
  std::string_view body;       // the response could not be read or parsed
};
// The summoner document (get_profile, get_match_history), the server's statistics and the upload.
inline constexpr RequestTexts kRequest{"Connection error: ", "Parse error: "};
// get_match_history's match list names its step.
inline constexpr RequestTexts kMatchListRequest{"Failed to fetch match history: ", "Parse error: "};
// debug_game_data's game document.
inline constexpr RequestTexts kGameDumpRequest{"Error: ", "Parse error: "};

inline std::string request_failed(const RequestTexts& texts, const HttpFailure& failure) {
  return std::string(failure.kind == HttpFailure::Kind::kTransport ? texts.transport : texts.body) +
         failure.description;
}

// ---- Other prefixes --------------------------------------------------------------
inline constexpr std::string_view kSerialize = "Serialize error: ";
// A fault that escaped a command body (out of memory, a broken invariant).
inline constexpr std::string_view kInternal = "Internal error: ";

// A community server's answer outside 2xx.
inline std::string server_status(long status, std::string_view body) {
  return "Server error (" + std::to_string(status) + "): " + std::string(body);
}

}  // namespace rookbook::errors
