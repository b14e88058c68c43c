#pragma once
// get_settings and set_settings: the settings a player can change from inside
// the program (the community server's address, its token, automatic sync).
// The token itself never leaves: the page learns only whether one is set and
// where it is kept.

#include <nlohmann/json.hpp>

#include "core/command.h"
#include "core/settings.h"

namespace rookbook {

// {"server_url": text or null, "token_set": bool, "auto_sync": bool,
//  "token_storage": "store" or "file",
//  "sources": {"server_url": s, "server_token": s, "auto_sync": s},
//  "problems": [text, ...]}, each source "environment", "file", "store" or
// "default"; "problems" lists what the window set aside as unusable (empty
// when everything was used).
CommandOutput get_settings(const CommandContext& context);
inline constexpr Command kGetSettings = make_command<&get_settings>("get_settings", {.uses_token = true});

// Any of "server_url" (text; "" for none, null for the default), "token"
// (text; null or "" removes it) and "auto_sync" (true or false). Every value
// is checked before anything is written; the answer is get_settings' document
// of the settings now in effect.
CommandOutput set_settings(std::optional<nlohmann::json> server_url, std::optional<nlohmann::json> token,
                           std::optional<nlohmann::json> auto_sync, const CommandContext& context);
inline constexpr Command kSetSettings =
    make_command<&set_settings, Optional<"server_url", nlohmann::json>, Optional<"token", nlohmann::json>,
                 Optional<"auto_sync", nlohmann::json>>("set_settings", {.uses_token = true});

// get_settings' document for `settings`.
std::string settings_document(const Settings& settings);

}  // namespace rookbook
