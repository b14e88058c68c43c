#pragma once
// The error texts more than one layer answers with, their kind and their
// text; each subsystem keeps its own beside it (lcu/errors.h,
// matches/errors.h, community/errors.h), in the same namespace, so that each
// difference between commands is visibly deliberate. The page shows these
// texts as they are.

#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace rookbook::errors {

// ---- A failed request: a prefix for each kind of failure, then its description ----
struct RequestTexts {
  std::string_view transport;  // no response arrived
  std::string_view body;       // the response could not be read or parsed
};
// The summoner document (get_profile, get_match_history), the server's statistics and the upload.
inline constexpr RequestTexts kRequest{"Connection error: ", "Parse error: "};

inline Error request_failed(const RequestTexts& texts, const HttpFailure& failure) {
  const bool transport = failure.kind == HttpFailure::Kind::kTransport;
  return {transport ? ErrorKind::kConnection : ErrorKind::kParse,
          std::string(transport ? texts.transport : texts.body) + failure.description};
}

// ---- Other prefixes --------------------------------------------------------------
// A fault that escaped a command body (out of memory, a broken invariant).
inline constexpr ErrorText kInternal{ErrorKind::kInternal, "Internal error: "};

}  // namespace rookbook::errors
