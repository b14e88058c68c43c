#pragma once
// Text from outside: UTF-8 repair, URL path segments and HTTP reason phrases.

#include <cstddef>
#include <string>
#include <string_view>

namespace rookbook {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// One step through UTF-8 text at s[i]: a well-formed sequence, or the maximal
// ill-formed subpart (Unicode's "maximal subpart" rule) that one U+FFFD replaces.
struct Utf8Step {
  std::size_t length;
  bool valid;
};
Utf8Step utf8_step(std::string_view s, std::size_t i);

// `bytes` as UTF-8 text, each maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// `text` as one URL path segment: letters, digits and "-._~" stay, every
// other byte is %XX; "." and ".." alone are encoded too.
std::string encode_path_segment(std::string_view text);

// The standard reason phrase of an HTTP status (RFC 9110 and IANA's registry),
// or "<unknown status code>".
std::string_view reason_phrase(long status);

}  // namespace rookbook
