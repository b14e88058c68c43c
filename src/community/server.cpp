#include "community/server.h"

#include "community/errors.h"
#include "core/http.h"
#include "core/json_document.h"
#include "core/json_read.h"
#include "core/settings.h"
#include "core/text.h"

namespace rookbook {

std::optional<Error> missing_configuration(const Settings& settings) {
  if (settings.server_url.empty()) return advised(errors::kNoServer, ServerTrouble::kNoServer, settings);
  if (settings.server_token.empty()) return advised(errors::kNoToken, ServerTrouble::kNoToken, settings);
  return std::nullopt;
}

ServerTrouble trouble_of_status(long status) {
  if (status == 401 || status == 403) return ServerTrouble::kTokenRefused;
  if (status == 429) return ServerTrouble::kTooManyRequests;
  if (status >= 500 && status <= 599) return ServerTrouble::kServerFault;
  return ServerTrouble::kRejected;
}

ServerTrouble trouble_of_failure(const HttpFailure& failure) {
  if (failure.kind == HttpFailure::Kind::kBody) return ServerTrouble::kUnreadableAnswer;
  return failure.untrusted_certificate ? ServerTrouble::kUntrustedCertificate : ServerTrouble::kUnreachable;
}

std::string server_host(std::string_view server_url) {
  std::string_view rest = server_url;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // A user's part before "@" is never shown, whatever it holds.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

std::string advice(ServerTrouble trouble, std::string_view server_url) {
  const std::string host = server_host(server_url);
  switch (trouble) {
    case ServerTrouble::kNoServer:
      return "No server is set up yet: open Settings.";
    case ServerTrouble::kNoToken:
      return "No access token is set for your group's server: open Settings and enter the one your group's admin gave "
             "you.";
    case ServerTrouble::kUnreachable:
      return "The group's server at " + host +
             " does not answer: check your internet connection, or ask your group's admin whether it is down.";
    case ServerTrouble::kUntrustedCertificate:
      return "The group's server at " + host +
             " shows a certificate this computer does not trust: ask your group's admin to renew it.";
    case ServerTrouble::kTokenRefused:
      return "Your group's server refused the token: ask your group's admin for a new one.";
    case ServerTrouble::kServerFault:
      return "Your group's server has a problem of its own: try again later, or tell your group's admin.";
    case ServerTrouble::kTooManyRequests:
      return "Your group's server takes no more from you for now: try again later.";
    case ServerTrouble::kRejected:
      return "Your group's server did not take the request: check its address in Settings, or ask your group's admin.";
    case ServerTrouble::kUnreadableAnswer:
      return "The answer from " + host +
             " could not be read: check the server's address in Settings, or ask your group's admin.";
    case ServerTrouble::kUnwritableUpload:
      return "Your games could not be prepared for the upload: refresh, then sync again.";
  }
  return {};
}

Error advised(Error error, ServerTrouble trouble, const Settings& settings) {
  error.text.append("\n").append(advice(trouble, settings.server_url));
  return error;
}

std::optional<std::string> server_message(std::string_view body) {
  const auto doc = parse_document(body);
  if (!doc.ok()) return std::nullopt;
  const auto message = json_text(doc.value(), "message");
  if (!message) return std::nullopt;
  std::string words = one_line(*message, kMaxServerWordsBytes);
  if (words.empty()) return std::nullopt;
  return words;
}

std::string bearer_header(const Settings& settings) { return "Authorization: Bearer " + settings.server_token; }

}  // namespace rookbook
