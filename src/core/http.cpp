#include "core/http_backend.h"

#include <algorithm>
#include <bit>

namespace rookbook::http_backend {

bool append_within(std::string& body, std::string_view data, std::size_t max_body) {
  if (data.size() > max_body - body.size()) return false;
  // Capacity in powers of two up to the bound: growing never holds more than
  // twice the body, and never more than the bound.
  if (body.size() + data.size() > body.capacity()) {
    body.reserve(std::min(max_body, std::bit_ceil(body.size() + data.size())));
  }
  body.append(data);
  return true;
}

std::string unusable_text() { return "the HTTPS client could not be created"; }

std::string cancelled_text() { return "the request was cancelled because the program is closing"; }

std::string too_large_text(std::size_t max_body) {
  return "the response is larger than the limit of " + std::to_string(max_body >> 20) + " MiB";
}

}  // namespace rookbook::http_backend
