#pragma once
// The command bridge's messages as JSON text, for a web view that carries
// strings between the page and the native side (WebView2's postMessage).
//
// The page sends one of
//   {"id": N, "name": "command", "args": "<JSON text>" or any JSON value}
//   {"openUrl": "https://..."}
// and the native side answers a command with
//   {"id": N, "ok": true,  "payload": <the command's JSON result>}
//   {"id": N, "ok": false, "payload": "the error text"}
// and tells the page of an event with
//   {"event": "name", "payload": <its JSON payload>}

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "shell/shell.h"

namespace rookbook::shell {

// A page message is refused beyond this, before it is parsed: the page's
// arguments are a few kilobytes, and no honest one comes near it.
inline constexpr std::size_t kMaxPageMessageBytes = std::size_t{16} << 20;
// The largest id the page's numbers hold exactly (2^53).
inline constexpr std::int64_t kMaxCallId = std::int64_t{1} << 53;

struct CommandCall {
  std::int64_t id = 0;
  std::string name;
  std::string args_json;  // the arguments as JSON text, for the CommandHandler
};

struct OpenUrl {
  std::string url;
};

// A message the native side will not act on, with why; answered as a failed
// call when its id could be read, so that the page's promise settles.
struct RefusedMessage {
  std::optional<std::int64_t> id;
  std::string reason;
};

using PageMessage = std::variant<CommandCall, OpenUrl, RefusedMessage>;

// Reads one page message; anything malformed, too large, too deep or of
// another shape is refused with a reason, never thrown.
PageMessage read_page_message(std::string_view text);

// The answer to call `id` with the command's outcome.
std::string answer_message(std::int64_t id, const CommandOutput& output);

// An event of the native side, its payload already JSON text.
std::string event_message(std::string_view name, std::string_view payload_json);

// Runs `call` through `handler`, a fault escaping it answered as a failure,
// and gives the answer's text.
std::string run_call(const CommandCall& call, const CommandHandler& handler, std::stop_token stop);

// Whether `url` may be handed to the system's browser: an https URL with a
// host, of bounded length, with no spaces or control characters.
bool is_openable_url(std::string_view url);

}  // namespace rookbook::shell
