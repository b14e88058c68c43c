#include "matches/debug_game_data.h"

#include "core/json_writer.h"
#include "core/json_read.h"
#include "lcu/lcu_client.h"
#include "matches/errors.h"

namespace rookbook {

// A diagnostic: the participant identities of one game, from which the match
// history names the players, as two-space indented JSON with sorted members.
CommandOutput debug_game_data(std::int64_t game_id, const CommandContext& context) {
  auto client = open_lcu_client(errors::kClientNotFoundBrief, context.settings, context.stop);
  if (!client.ok()) return CommandOutput::failure(client.error_info());

  const LcuReply reply = client.value()->get_json("/lol-match-history/v1/games/" + std::to_string(game_id));
  if (!reply.ok()) return CommandOutput::failure(errors::request_failed(errors::kGameDumpRequest, reply.failure));
  const nlohmann::json* identities = json_member(*reply.document, "participantIdentities");
  // nlohmann::json keeps object members in ascending byte order of their names.
  const std::string text = identities != nullptr ? identities->dump(2) : "null";
  std::string out;
  append_json_string(out, text);
  return CommandOutput::success(std::move(out));
}

}  // namespace rookbook
