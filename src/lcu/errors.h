#pragma once
// The League Client link's error texts, beside the ones every layer shares.

#include "core/errors.h"
#include "core/result.h"

namespace rookbook::errors {

// get_profile and get_match_history without a lockfile.
inline constexpr ErrorText kClientNotFound{ErrorKind::kNotFound, "League Client not found. Make sure the client is open."};
inline constexpr ErrorText kLockfileUnreadable{ErrorKind::kParse, "Failed to parse lockfile"};

}  // namespace rookbook::errors
