#pragma once
// Text from outside: UTF-8 repair, terminal-safe lines, URL path segments,
// ASCII lower-casing, base64 and HTTP reason phrases.

#include <cstddef>
#include <cstdio>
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

// `text` fit for one terminal line: invalid UTF-8 as U+FFFD, each C0 control
// (tab and line breaks included) and DEL as \xNN, each C1 control as \u00NN.
// Outside text can then neither drive the terminal (title, colours, cursor)
// nor begin a line of its own. A tab is escaped too: one rule for every
// control is simpler to trust, and a one-line message has no columns to align.
// Backslashes stay: Windows paths read as they are.
std::string escape_controls(std::string_view text);

// Outside words for one short line of the page: invalid UTF-8 as U+FFFD,
// each control (C0, DEL, C1) as a blank, each run of blanks as one, none at
// either end, and at most `max_bytes` bytes: a longer text is cut between
// two characters and ends in "…". `max_bytes` is at least 3.
std::string one_line(std::string_view text, std::size_t max_bytes);

// A JSON text fit for a terminal, meaning the same to any JSON reader: the
// controls JSON leaves raw inside strings (DEL, C1) and any stray C0 control
// other than JSON's blanks (tab, line feed, carriage return) as \u00NN.
std::string escape_controls_in_json(std::string_view json);

// Writes `text` (escape_controls) or `json` (escape_controls_in_json) and a
// line break to `to` as one piece: concurrent calls never mix within a line.
void print_line(std::FILE* to, std::string_view text);
void print_json_line(std::FILE* to, std::string_view json);

// `text` as one URL path segment: letters, digits and "-._~" stay, every
// other byte is %XX; "." and ".." alone are encoded too.
std::string encode_path_segment(std::string_view text);

// `text` with the letters A-Z as a-z and every other byte as it is.
std::string ascii_lower(std::string_view text);

// `bytes` in base64 (RFC 4648's standard alphabet, padded with "=").
std::string base64_encode(std::string_view bytes);

// The standard reason phrase of an HTTP status (RFC 9110 and IANA's registry),
// or "<unknown status code>".
std::string_view reason_phrase(long status);

}  // namespace rookbook
