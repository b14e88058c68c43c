#pragma once
// What every HTTP backend shares: the body's bound and the failures told in
// the program's own words rather than the library's.

#include <cstddef>
#include <string>
#include <string_view>

namespace rookbook::http_backend {

// Appends `data` to `body` unless that would pass `max_body`; false then, and
// `body` is as it was.
bool append_within(std::string& body, std::string_view data, std::size_t max_body);

std::string unusable_text();
std::string cancelled_text();
std::string too_large_text(std::size_t max_body);

}  // namespace rookbook::http_backend
