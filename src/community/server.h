#pragma once
// What both requests to the community server share: the settings they need,
// the credential they carry and the statuses that count as success.

#include <optional>
#include <string>

#include "core/result.h"

namespace rookbook {

struct Settings;

// The error text when a request cannot be sent for want of a server or of a
// token to send it with; nothing when both are set.
std::optional<Error> missing_configuration(const Settings& settings);

// The "Authorization: Bearer ..." header line.
std::string bearer_header(const Settings& settings);

constexpr bool success_status(long status) { return status >= 200 && status <= 299; }

}  // namespace rookbook
