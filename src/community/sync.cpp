#include "community/sync.h"

#include <algorithm>
#include <cstdio>

#include "community/errors.h"
#include "community/server.h"
#include "community/sync_memory.h"
#include "core/http.h"
#include "core/json_document.h"
#include "core/json_read.h"
#include "core/match_record.h"
#include "core/json_writer.h"
#include "core/settings.h"
#include "core/text.h"

namespace rookbook {
namespace {

std::string key_list(const nlohmann::json& payload) {
  if (!payload.is_object()) return "None";
  std::string out = "Some([";
  bool first = true;
  for (const auto& [key, value] : payload.items()) {
    if (!first) out += ", ";
    first = false;
    append_json_string(out, key);
  }
  return out + "])";
}

nlohmann::json participant_upload(const nlohmann::json& record);

// One field of a record as the server receives it; `record` may be anything.
void upload_field(const nlohmann::json& record, const char* name, Upload rule, nlohmann::json& entry) {
  const nlohmann::json* value = nullptr;
  if (record.is_object()) {
    const auto it = record.find(name);
    if (it != record.end()) value = &*it;
  }
  switch (rule) {
    case Upload::kNo:
      return;
    case Upload::kAsIs:
      if (value != nullptr) entry[name] = *value;  // a field the record lacks is left out
      return;
    case Upload::kZeroDefault:
      entry[name] = value != nullptr && value->is_number() && *value != 0 ? *value : nlohmann::json(0);
      return;
    case Upload::kPositiveIds: {
      nlohmann::json ids = nlohmann::json::array();
      if (value != nullptr && value->is_array()) {
        for (const nlohmann::json& id : *value) {
          if (id.is_number() && id > 0) ids.push_back(id);
        }
      }
      entry[name] = std::move(ids);
      return;
    }
    case Upload::kRecords: {
      nlohmann::json records = nlohmann::json::array();
      if (value != nullptr && value->is_array()) {
        for (const nlohmann::json& r : *value) records.push_back(participant_upload(r));
      }
      entry[name] = std::move(records);
      return;
    }
  }
}

#define ROOKBOOK_UPLOAD_FIELD(type, name, init, rule) upload_field(record, #name, Upload::rule, entry);

nlohmann::json participant_upload(const nlohmann::json& record) {
  // Not one of our records (--invoke may send anything): it goes as it came, as a match does.
  if (!record.is_object()) return record;
  nlohmann::json entry = nlohmann::json::object();
  ROOKBOOK_PARTICIPANT_RECORD_FIELDS(ROOKBOOK_UPLOAD_FIELD)
  return entry;
}

// The player's own statistics in a game are the server's to take from the participants.
nlohmann::json match_upload(const nlohmann::json& record) {
  nlohmann::json entry = nlohmann::json::object();
  ROOKBOOK_MATCH_RECORD_FIELDS(ROOKBOOK_UPLOAD_FIELD, ROOKBOOK_NO_FIELD)
  return entry;
}

#undef ROOKBOOK_UPLOAD_FIELD

// The game ids an upload carries, each once.
std::vector<std::int64_t> uploaded_games(const nlohmann::json& upload) {
  std::vector<std::int64_t> ids;
  if (const nlohmann::json* matches = json_member(upload, "matches"); matches != nullptr && matches->is_array()) {
    for (const nlohmann::json& m : *matches) {
      if (const nlohmann::json* id = json_member(m, "game_id")) {
        if (auto n = json_int64(*id)) ids.push_back(*n);
      }
    }
  }
  // A game sent twice is one game: refused once at most.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool practice_tool(const nlohmann::json& match) {
  const auto mode = match.find("game_mode");
  return mode != match.end() && mode->is_string() && mode->get_ref<const std::string&>() == kPracticeToolMode;
}

}  // namespace

nlohmann::json upload_document(const nlohmann::json& payload) {
  if (!payload.is_object()) return payload;
  const auto matches = payload.find("matches");
  if (matches == payload.end() || !matches->is_array()) return payload;
  nlohmann::json upload = nlohmann::json::object();
  for (const auto& [key, value] : payload.items()) {
    if (key != "matches") upload[key] = value;
  }
  nlohmann::json& entries = upload["matches"] = nlohmann::json::array();
  for (const nlohmann::json& match : *matches) {
    if (!match.is_object()) {
      entries.push_back(match);
    } else if (!practice_tool(match)) {  // one player alone is no game of the group
      entries.push_back(match_upload(match));
    }
  }
  return upload;
}

Result<UploadText> prepare_upload(const nlohmann::json& payload) {
  try {
    // nlohmann::json holds object members in ascending byte order of their names.
    nlohmann::json document = upload_document(payload);
    std::string body = document.dump();
    return Result<UploadText>::success({std::move(document), std::move(body), key_list(payload)});
  } catch (const nlohmann::json::exception& e) {
    return Result<UploadText>::failure(errors::kSerialize + e.what());
  }
}

std::vector<RefusedGame> refused_games(std::string_view answer, const nlohmann::json& upload) {
  std::vector<RefusedGame> refused;
  const auto doc = parse_document(answer);
  if (!doc.ok()) return refused;
  const nlohmann::json* list = json_member(doc.value(), "refused");
  if (list == nullptr || !list->is_array()) return refused;
  std::vector<std::int64_t> carried = uploaded_games(upload);
  for (const nlohmann::json& entry : *list) {
    const nlohmann::json* id_member = json_member(entry, "game_id");
    const auto id = id_member != nullptr ? json_int64(*id_member) : std::nullopt;
    if (!id) continue;
    // Each game once: an id is taken from the list when it is first refused.
    const auto found = std::lower_bound(carried.begin(), carried.end(), *id);
    if (found == carried.end() || *found != *id) continue;
    carried.erase(found);
    std::string reason = one_line(json_text(entry, "reason").value_or(""), kMaxServerWordsBytes);
    refused.push_back({*id, reason.empty() ? "no reason given" : std::move(reason)});
  }
  return refused;
}

CommandOutput upload_size(nlohmann::json payload, const CommandContext& context) {
  auto upload = prepare_upload(payload);
  if (!upload.ok()) {
    return CommandOutput::failure(advised(upload.error_info(), ServerTrouble::kUnwritableUpload, context.settings));
  }
  return CommandOutput::success(std::to_string(upload.value().body.size()));
}

CommandOutput sync_data(nlohmann::json payload, const CommandContext& context) {
  const Settings& s = context.settings;
  auto upload = prepare_upload(payload);
  if (!upload.ok()) return CommandOutput::failure(advised(upload.error_info(), ServerTrouble::kUnwritableUpload, s));
  const std::string& body = upload.value().body;
  if (auto missing = missing_configuration(s)) return CommandOutput::failure(*missing);

  print_line(stdout, "[SYNC] Payload size: " + std::to_string(body.size()) + " bytes");
  print_line(stdout, "[SYNC] Payload keys: " + upload.value().key_list);

  HttpSession http(context.stop, {}, s.server_url);
  const HttpResponse r =
      http.post(s.server_url + "/api/sync", {"Content-Type: application/json", bearer_header(s)}, body);
  if (!r.responded()) {
    return CommandOutput::failure(
        advised(errors::request_failed(errors::kRequest, *r.failure), trouble_of_failure(*r.failure), s));
  }
  // A body that breaks off counts as empty; the outcome follows the status alone.
  const std::string text = r.completed() ? utf8_lossy(r.body) : std::string();

  print_line(stdout, "[SYNC] Response status: " + std::to_string(r.status) + " " + std::string(reason_phrase(r.status)));
  print_line(stdout, "[SYNC] Response body: " + text);
  if (!success_status(r.status)) {
    // A server that takes no more for now says why in words: those words, not its document.
    const std::string said = r.status == 429 ? server_message(text).value_or(text) : text;
    return CommandOutput::failure(advised(errors::server_status(r.status, said), trouble_of_status(r.status), s));
  }
  const std::vector<RefusedGame> refused = refused_games(text, upload.value().document);
  std::vector<std::int64_t> refused_ids;
  for (const RefusedGame& game : refused) refused_ids.push_back(game.game_id);
  // The server has the games it did not refuse; a memory that cannot be written is only a warning.
  record_sync(sync_memory_path(s.data_dir), upload.value().document, utc_now_text(), refused_ids);
  // The page reads the answer's text itself, as the server wrote it.
  std::string out;
  append_json_string(out, text);
  return CommandOutput::success(std::move(out));
}

}  // namespace rookbook
