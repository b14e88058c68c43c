#pragma once
// Every error a command answers with, its kind and its text, in one table,
// so that each difference between commands is visibly deliberate. The page
// shows these texts as they are.

#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace rookbook::errors {

// ---- Fixed sentences -----------------------------------------------------------
// get_profile and get_match_history without a lockfile.
inline constexpr ErrorText kClientNotFound{ErrorKind::kNotFound, "League Client not found. Make sure the client is open."};
// debug_game_data, a diagnostic, says it shorter.
inline constexpr ErrorText kClientNotFoundBrief{ErrorKind::kNotFound, "League Client not found"};
inline constexpr ErrorText kLockfileUnreadable{ErrorKind::kParse, "Failed to parse lockfile"};
inline constexpr ErrorText kNoPuuid{ErrorKind::kMissingData, "Could not get player PUUID"};
inline constexpr ErrorText kNoMatchData{ErrorKind::kMissingData, "No match data found"};
// fetch_server_stats and sync_data send nothing without these. The window
// shows them too: the way to set them there is the Settings view.
inline constexpr ErrorText kNoServer{ErrorKind::kConfiguration, "The community server is not configured"};
inline constexpr ErrorText kNoToken{ErrorKind::kConfiguration, "The community server's access token is not configured"};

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

inline Error request_failed(const RequestTexts& texts, const HttpFailure& failure) {
  const bool transport = failure.kind == HttpFailure::Kind::kTransport;
  return {transport ? ErrorKind::kConnection : ErrorKind::kParse,
          std::string(transport ? texts.transport : texts.body) + failure.description};
}

// ---- Other prefixes --------------------------------------------------------------
inline constexpr ErrorText kSerialize{ErrorKind::kSerialize, "Serialize error: "};
// A fault that escaped a command body (out of memory, a broken invariant).
inline constexpr ErrorText kInternal{ErrorKind::kInternal, "Internal error: "};

// A community server's answer outside 2xx.
inline Error server_status(long status, std::string_view body) {
  return {ErrorKind::kServer, "Server error (" + std::to_string(status) + "): " + std::string(body)};
}

}  // namespace rookbook::errors
