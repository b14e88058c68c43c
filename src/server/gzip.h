#pragma once
// Bodies in gzip, for the clients that take it (the app asks for its
// statistics so, and browsers for the public page).

#include <string>
#include <string_view>

namespace rookbook::server {

// `text` in gzip, at zlib's default level. Throws std::bad_alloc when zlib
// has no memory, and std::runtime_error when deflate fails otherwise: never
// a short output.
std::string gzip(std::string_view text);

}  // namespace rookbook::server
