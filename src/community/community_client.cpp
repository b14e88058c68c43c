#include "community/community_client.h"

#include <cstdio>

#include "core/errors.h"
#include "core/fast_json.h"
#include "core/http.h"
#include "core/json_document.h"
#include "core/json_writer.h"
#include "core/settings.h"
#include "core/text.h"
#include "community/sync_memory.h"

namespace rookbook {
namespace {

// Neither request is sent without a server and a token to send it with.
std::optional<std::string> missing_configuration(const Settings& s) {
  if (s.server_url.empty()) return std::string(errors::kNoServer);
  if (s.server_token.empty()) return std::string(errors::kNoToken);
  return std::nullopt;
}

std::string bearer(const Settings& s) { return "Authorization: Bearer " + s.server_token; }

bool success_status(long status) { return status >= 200 && status <= 299; }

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

}  // namespace

CommandOutput fetch_server_stats(const Args&, const CommandContext& context) {
  const Settings& s = context.settings;
  if (auto missing = missing_configuration(s)) return CommandOutput::failure(*missing);
  HttpSession http(context.stop, {}, s.server_url);
  http.accept_compression();
  const HttpResponse r = http.get(s.server_url + "/api/stats", {bearer(s)});
  if (!r.completed()) return CommandOutput::failure(errors::request_failed(errors::kRequest, *r.failure));
  // A whole document in strict JSON goes to the page as the server wrote it,
  // less its blanks, once simdjson has read it within the bounds of every
  // document: for 100,000 players, building a tree and writing it again took
  // 0.2 to 0.5 s and changed nothing the page reads. A byte order mark, or
  // anything the fast reader refuses, takes the general way below.
  if (success_status(r.status) && !r.body.starts_with("\xEF\xBB\xBF")) {
    if (auto compact = checked_compact_json(r.body)) return CommandOutput::success(std::move(*compact));
  }
  // The body is parsed before the status is looked at.
  const auto doc = parse_document(r.body);
  if (!doc.ok()) {
    return CommandOutput::failure(errors::request_failed(errors::kRequest, {HttpFailure::Kind::kBody, doc.error()}));
  }
  const std::string text = doc.value().dump();
  if (!success_status(r.status)) return CommandOutput::failure(errors::server_status(r.status, text));
  return CommandOutput::success(text);
}

Result<UploadText> prepare_upload(const nlohmann::json& payload) {
  try {
    // nlohmann::json holds object members in ascending byte order of their names.
    return Result<UploadText>::success({payload.dump(), key_list(payload)});
  } catch (const nlohmann::json::exception& e) {
    return Result<UploadText>::failure(std::string(errors::kSerialize) + e.what());
  }
}

CommandOutput sync_data(const Args& args, const CommandContext& context) {
  const Settings& s = context.settings;
  auto upload = prepare_upload(args.json("payload"));
  if (!upload.ok()) return CommandOutput::failure(upload.error());
  const std::string& body = upload.value().body;
  if (auto missing = missing_configuration(s)) return CommandOutput::failure(*missing);

  print_line(stdout, "[SYNC] Payload size: " + std::to_string(body.size()) + " bytes");
  print_line(stdout, "[SYNC] Payload keys: " + upload.value().key_list);

  HttpSession http(context.stop, {}, s.server_url);
  const HttpResponse r = http.post(s.server_url + "/api/sync", {"Content-Type: application/json", bearer(s)}, body);
  if (!r.responded()) return CommandOutput::failure(errors::request_failed(errors::kRequest, *r.failure));
  // A body that breaks off counts as empty; the outcome follows the status alone.
  const std::string text = r.completed() ? utf8_lossy(r.body) : std::string();

  print_line(stdout, "[SYNC] Response status: " + std::to_string(r.status) + " " + std::string(reason_phrase(r.status)));
  print_line(stdout, "[SYNC] Response body: " + text);
  if (!success_status(r.status)) return CommandOutput::failure(errors::server_status(r.status, text));
  // The server has these games now; a memory that cannot be written is only a warning.
  record_sync(sync_memory_path(s.data_dir), args.json("payload"), utc_now_text());
  std::string out;
  append_json_string(out, text);
  return CommandOutput::success(std::move(out));
}

}  // namespace rookbook
