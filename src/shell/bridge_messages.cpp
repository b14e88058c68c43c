/*
 * Turns the page's JSON text into a call, a link or a refusal, and turns command results and
 * events back into JSON text. A caller gives raw text to read_page_message, then passes a
 * CommandCall to run_call, which ends in answer_message. An OpenUrl has only been read, not
 * judged, so is_openable_url must be asked before the link is opened. The functions share no
 * state.
 */
#include "shell/bridge_messages.h"

#include <exception>

#include "core/errors.h"
#include "core/json_document.h"

namespace rookbook::shell {
namespace {

using Json = nlohmann::json;

// URLs the page opens are links on its own pages: a few hundred characters.
constexpr std::size_t kMaxUrlBytes = 8192;

RefusedMessage refused(std::string reason, std::optional<std::int64_t> id = std::nullopt) {
  return RefusedMessage{id, "The page's message was refused: " + std::move(reason)};
}

// A JSON string's text, escapes and all, for names and errors.
std::string json_string(std::string_view text) {
  // The replace handler puts U+FFFD where the bytes are not UTF-8; the default handler would throw
  // while an error is being reported.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The command's result as sent: its JSON text, or null for none.
std::string_view payload_or_null(std::string_view json) { return json.empty() ? std::string_view("null") : json; }

}  // namespace

PageMessage read_page_message(std::string_view text) {
  if (text.size() > kMaxPageMessageBytes) {
    return refused("it is larger than " + std::to_string(kMaxPageMessageBytes >> 20) + " MiB");
  }
  auto parsed = parse_document(text);
  if (!parsed.ok()) return refused("it could not be read as JSON: " + parsed.error());
  Json message = std::move(parsed).value();
  if (!message.is_object()) return refused("it is not a JSON object");

  if (const auto url = message.find("openUrl"); url != message.end()) {
    if (message.contains("id") || message.contains("name")) return refused("it is both a call and a link to open");
    if (!url->is_string()) return refused("\"openUrl\" is not a string");
    return OpenUrl{url->get<std::string>()};
  }

  const auto id = message.find("id");
  if (id == message.end()) return refused("it has no \"id\"");
  // The type is tested first because get throws on a non-number. 1.0 is refused as a float, and an
  // unsigned value from 2^63 up turns negative in the conversion, so it is refused too.
  if (!id->is_number_integer() || id->get<std::int64_t>() < 0 || id->get<std::int64_t>() > kMaxCallId) {
    return refused("\"id\" is not a whole number from 0 to 2^53");
  }
  const std::int64_t call_id = id->get<std::int64_t>();
  const auto name = message.find("name");
  // The id is known to be good from here on, so this refusal carries it.
  if (name == message.end() || !name->is_string()) return refused("\"name\" is missing or not a string", call_id);

  CommandCall call{call_id, name->get<std::string>(), {}};
  const auto args = message.find("args");
  if (args == message.end() || args->is_null()) {
    call.args_json = "{}";
  } else if (args->is_string()) {
    call.args_json = args->get<std::string>();  // read by the command, with its own bounds
  } else {
    // Both forms reach the command as text: args of {"a":1} and a string holding {"a":1} give the
    // same args_json.
    call.args_json = args->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return call;
}

// A successful value is spliced in as it stands, so it must already be valid JSON, while an error
// is plain text and gets quoted. Call 7 with an empty value gives
// {"id":7,"ok":true,"payload":null}.
std::string answer_message(std::int64_t id, const CommandOutput& output) {
  std::string out = "{\"id\":" + std::to_string(id);
  if (output.ok()) {
    out.append(",\"ok\":true,\"payload\":").append(payload_or_null(output.value()));
  } else {
    out.append(",\"ok\":false,\"payload\":").append(json_string(output.error()));
  }
  out.push_back('}');
  return out;
}

std::string event_message(std::string_view name, std::string_view payload_json) {
  std::string out = "{\"event\":" + json_string(name);
  out.append(",\"payload\":").append(payload_or_null(payload_json)).push_back('}');
  return out;
}

std::string run_call(const CommandCall& call, const CommandHandler& handler, std::stop_token stop) {
  CommandOutput out = CommandOutput::failure(errors::kInternal + "the command failed");
  try {
    out = handler(call.name, call.args_json, std::move(stop));
  } catch (const std::exception& e) {
    out = CommandOutput::failure(errors::kInternal + e.what());
  } catch (...) {
    out = CommandOutput::failure(errors::kInternal + "the command failed");
  }
  return answer_message(call.id, out);
}

bool is_openable_url(std::string_view url) {
  constexpr std::string_view kHttps = "https://";
  if (url.size() > kMaxUrlBytes || url.size() <= kHttps.size() || url.substr(0, kHttps.size()) != kHttps) return false;
  for (const char c : url) {
    // As a signed char, a byte from 0x80 up would be negative and fall under the 0x20 test.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '\\' || c == '"') return false;
  }
  // A host before any path, query or fragment, with no user name in front of it.
  const std::string_view rest = url.substr(kHttps.size());
  // Cut at the first separator, so an @ in the path does no harm: host:443/x@y leaves host:443.
  // With no separator the whole rest is taken.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return !authority.empty() && authority.find('@') == std::string_view::npos && authority.front() != ':';
}

}  // namespace rookbook::shell
