#include "core/http_backend.h"

#include <algorithm>
#include <bit>

#include "core/text.h"

namespace rookbook {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string wanted = ascii_lower(name);
  for (const HttpHeader& h : headers) {
    if (h.name.size() == wanted.size() && ascii_lower(h.name) == wanted) return h.value;
  }
  return std::nullopt;
}

}  // namespace rookbook

namespace rookbook::http_backend {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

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

bool add_header_line(std::vector<HttpHeader>& headers, std::size_t& bytes, std::string_view line,
                     const HttpLimits& limits) {
  if (line.size() > limits.max_header_bytes - std::min(bytes, limits.max_header_bytes)) return false;
  bytes += line.size();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return true;  // the end of a block
  if (line.substr(0, 5) == "HTTP/") {
    headers.clear();  // what an interim response said is not the final one's
  } else if (line.front() == ' ' || line.front() == '\t') {
    if (!headers.empty()) {
      std::string& value = headers.back().value;
      const std::string_view more = trimmed(line);
      if (!value.empty() && !more.empty()) value += ' ';
      value.append(more);
    }
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    if (headers.size() == limits.max_headers) return false;
    headers.push_back({std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1)))});
  }
  return true;
}

std::string unusable_text() { return "the HTTPS client could not be created"; }

std::string cancelled_text() { return "the request was cancelled because the program is closing"; }

std::string too_large_text(std::size_t max_body) {
  return "the response is larger than the limit of " + std::to_string(max_body >> 20) + " MiB";
}

std::string too_many_headers_text(const HttpLimits& limits) {
  return "the response's headers pass the limit of " + std::to_string(limits.max_headers) + " fields or " +
         std::to_string(limits.max_header_bytes >> 10) + " KiB";
}

}  // namespace rookbook::http_backend
