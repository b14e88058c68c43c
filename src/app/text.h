#pragma once

#include <string>
#include <string_view>

namespace rookbook {

// `bytes` as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The standard reason phrase of an HTTP status (RFC 9110 and IANA's registry),
// or "<unknown status code>".
std::string_view reason_phrase(long status);

}  // namespace rookbook
