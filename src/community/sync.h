#pragma once
// sync_data: the upload of the player's recent custom games to the community
// server. The page hands over the game records it shows ({"matches": [...],
// "synced_at": "...", "player": "<the signed-in player's puuid>"}); the upload
// keeps of each record what its field list marks for the server
// (core/match_record.h), and every other member as it came.
//
// The answer is the server's answer as text. The games it says it would not
// keep ("refused": [{"game_id": N, "reason": "..."}]) are not counted as
// synced in the sync memory; the page reads them from the text itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace rookbook {

CommandOutput sync_data(nlohmann::json payload, const CommandContext& context);
inline constexpr Command kSyncData =
    make_command<&sync_data, Required<"payload", nlohmann::json>>("sync_data", {.uses_token = true});

// upload_size: the length in bytes of the body sync_data would send for the
// same payload, for the page to say before it sends. Sends nothing.
CommandOutput upload_size(nlohmann::json payload, const CommandContext& context);
inline constexpr Command kUploadSize = make_command<&upload_size, Required<"payload", nlohmann::json>>("upload_size");

// The document the server receives: each object among the payload's
// "matches" becomes its upload entry, except a Practice Tool session, which
// is left out, and so does each object among its "participants"; every other
// member, a match or participant that is not an object, and a payload without
// a "matches" array, stays as it is.
nlohmann::json upload_document(const nlohmann::json& payload);

// The upload as sent: compact JSON with every object's members in ascending
// byte order of their names, and the "[SYNC] Payload keys" list.
struct UploadText {
  nlohmann::json document;  // upload_document's
  std::string body;
  std::string key_list;  // Some(["a", "b"]) for an object, None otherwise
};
Result<UploadText> prepare_upload(const nlohmann::json& payload);

// A game of an upload that the server did not keep, and why, in its words.
struct RefusedGame {
  std::int64_t game_id = 0;
  std::string reason;
};

// The games of `upload` (upload_document's) that the server's answer refuses:
// {"refused": [{"game_id": N, "reason": "..."}, ...]}, in the answer's order.
// An answer that is not a JSON object within the bounds of every document,
// or whose "refused" is missing (an older server) or not a list, refuses
// nothing. An entry counts only when its integer "game_id" names a game the
// upload carried, once; its reason is text made one_line within
// kMaxServerWordsBytes, "no reason given" when it has no words.
std::vector<RefusedGame> refused_games(std::string_view answer, const nlohmann::json& upload);

}  // namespace rookbook
