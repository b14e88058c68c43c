#pragma once
// What every HTTP backend shares: the body's bound and the failures told in
// the program's own words rather than the library's.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"

namespace rookbook::http_backend {

// Appends `data` to `body` unless that would pass `max_body`; false then, and
// `body` is as it was.
bool append_within(std::string& body, std::string_view data, std::size_t max_body);

// Adds one line of a response's header block to `headers`, as it came
// (its line end included); `bytes` counts every line so far. False when the
// block passes `limits`' bounds: the caller then refuses the whole response.
// A status line begins a new block (after an interim 1xx), a blank line ends
// one, and a line that begins with a blank continues the field before it.
bool add_header_line(std::vector<HttpHeader>& headers, std::size_t& bytes, std::string_view line,
                     const HttpLimits& limits);

std::string unusable_text();
std::string cancelled_text();
std::string too_large_text(std::size_t max_body);
std::string too_many_headers_text(const HttpLimits& limits);

}  // namespace rookbook::http_backend
