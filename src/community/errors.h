#pragma once
// The community server's error texts, beside the ones every layer shares.

#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/result.h"

namespace rookbook::errors {

// fetch_server_stats and sync_data send nothing without these. The window
// shows them too: the way to set them there is the Settings view.
inline constexpr ErrorText kNoServer{ErrorKind::kConfiguration, "The community server is not configured"};
inline constexpr ErrorText kNoToken{ErrorKind::kConfiguration, "The community server's access token is not configured"};

// The upload could not be written.
inline constexpr ErrorText kSerialize{ErrorKind::kSerialize, "Serialize error: "};

// A community server's answer outside 2xx.
inline Error server_status(long status, std::string_view body) {
  return {ErrorKind::kServer, "Server error (" + std::to_string(status) + "): " + std::string(body)};
}

}  // namespace rookbook::errors
