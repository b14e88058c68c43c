#pragma once
// What both requests to the community server share: the settings they need,
// the credential they carry and the statuses that count as success.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace rookbook {

struct Settings;
struct HttpFailure;

// Why an exchange with the group's server failed, as far as a player can act on it.
enum class ServerTrouble {
  kNoServer,             // no address is set
  kNoToken,              // no access token is set
  kUnreachable,          // no answer: refused, timed out, no such host
  kUntrustedCertificate, // the server's certificate is not trusted
  kTokenRefused,         // 401 or 403
  kServerFault,          // 5xx
  kTooManyRequests,      // 429: past what the server takes from a member for now
  kRejected,             // any other status outside 2xx
  kUnreadableAnswer,     // an answer that is not the server's JSON
  kUnwritableUpload,     // the games could not be written for the upload
};

ServerTrouble trouble_of_status(long status);
ServerTrouble trouble_of_failure(const HttpFailure& failure);

// The host a player sees named: the server address without its scheme.
std::string server_host(std::string_view server_url);

// One line a player can act on; names the configured host, never a token.
std::string advice(ServerTrouble trouble, std::string_view server_url);

// The error's text followed by its advice on a line of its own, the last
// line of the text: the page shows it beneath the error.
Error advised(Error error, ServerTrouble trouble, const Settings& settings);

// The error text when a request cannot be sent for want of a server or of a
// token to send it with; nothing when both are set.
std::optional<Error> missing_configuration(const Settings& settings);

// The server's words for a player (why it refused a game, why it takes no
// more for now) are one short line of the page.
inline constexpr std::size_t kMaxServerWordsBytes = 200;

// The "message" of the server's error document ({"error": "...", "message":
// "..."}) made one_line within kMaxServerWordsBytes; nothing when the body is
// no such document or the message has no words.
std::optional<std::string> server_message(std::string_view body);

// The "Authorization: Bearer ..." header line.
std::string bearer_header(const Settings& settings);

constexpr bool success_status(long status) { return status >= 200 && status <= 299; }

}  // namespace rookbook
