#include "community/server.h"

#include "core/errors.h"
#include "core/settings.h"

namespace rookbook {

std::optional<Error> missing_configuration(const Settings& settings) {
  if (settings.server_url.empty()) return errors::kNoServer;
  if (settings.server_token.empty()) return errors::kNoToken;
  return std::nullopt;
}

std::string bearer_header(const Settings& settings) { return "Authorization: Bearer " + settings.server_token; }

}  // namespace rookbook
