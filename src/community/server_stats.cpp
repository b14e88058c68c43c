#include "community/server_stats.h"

#include "community/errors.h"
#include "community/server.h"
#include "core/fast_json.h"
#include "core/http.h"
#include "core/json_document.h"
#include "core/settings.h"

namespace rookbook {

CommandOutput fetch_server_stats(const CommandContext& context) {
  const Settings& s = context.settings;
  if (auto missing = missing_configuration(s)) return CommandOutput::failure(*missing);
  HttpSession http(context.stop, {}, s.server_url);
  http.accept_compression();
  const HttpResponse r = http.get(s.server_url + "/api/stats", {bearer_header(s)});
  if (!r.completed()) {
    return CommandOutput::failure(
        advised(errors::request_failed(errors::kRequest, *r.failure), trouble_of_failure(*r.failure), s));
  }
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
    // A status that already says why (a refused token, a fault) is the better advice.
    const ServerTrouble trouble =
        success_status(r.status) ? ServerTrouble::kUnreadableAnswer : trouble_of_status(r.status);
    return CommandOutput::failure(
        advised(errors::request_failed(errors::kRequest, {HttpFailure::Kind::kBody, doc.error()}), trouble, s));
  }
  const std::string text = doc.value().dump();
  if (!success_status(r.status)) {
    return CommandOutput::failure(advised(errors::server_status(r.status, text), trouble_of_status(r.status), s));
  }
  return CommandOutput::success(text);
}

}  // namespace rookbook
