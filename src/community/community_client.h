#pragma once

#include <string>

#include "core/command.h"

namespace rookbook {

CommandOutput sync_data(const Args& args, const CommandContext& context);

// The upload as sent: compact JSON with every object's members in ascending
// byte order of their names, and the "[SYNC] Payload keys" list.
struct UploadText {
  std::string body;
  std::string key_list;  // Some(["a", "b"]) for an object, None otherwise
};
Result<UploadText> prepare_upload(const nlohmann::json& payload);
CommandOutput fetch_server_stats(const Args& args, const CommandContext& context);

}  // namespace rookbook
