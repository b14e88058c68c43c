#pragma once
// What both requests to the community server share: the settings they need,
// the credential they carry and the statuses that count as success.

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

// The "Authorization: Bearer ..." header line.
std::string bearer_header(const Settings& settings);

constexpr bool success_status(long status) { return status >= 200 && status <= 299; }

}  // namespace rookbook
