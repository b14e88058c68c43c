/*
 * Turns the embedded files into ready-made answers held in memory. The constructor passes each
 * file through content_type_of and make_resource into a map keyed by path, which find then only
 * reads. etag_matches is separate from the map: it tests a request's header against either of a
 * resource's two tags.
 */
#include "server/site.h"

#include <openssl/sha.h>

#include <array>

#include "core/text.h"
#include "server/gzip.h"

namespace rookbook::server {
namespace {

// Half of a SHA-256: enough to tell versions of one file apart.
std::string digest_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> hash{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), hash.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Two digits for each of the first 16 bytes: 0xa7 gives "a7", and the whole is 32 digits.
  for (std::size_t i = 0; i < hash.size() / 2; ++i) {
    out += kHex[hash[i] >> 4];
    out += kHex[hash[i] & 15];
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Resource make_resource(std::string_view content_type, std::string body) {
  Resource r;
  // Only a view is kept, so the text behind it must outlive the resource; content_type_of returns
  // literals, which do.
  r.content_type = content_type;
  const std::string hex = digest_hex(body);
  r.etag = "\"" + hex + "\"";
  r.gzip_etag = "\"" + hex + "-gz\"";
  r.gzipped = gzip(body);
  // Moved last, as the digest and the gzip copy both read it.
  r.body = std::move(body);
  return r;
}

std::string_view content_type_of(std::string_view path) {
  // Without a dot rfind gives npos, which min cuts to the path's length: the ending is then empty,
  // and substr doesn't throw.
  const std::string_view dot = path.substr(std::min(path.size(), path.rfind('.')));
  const std::string ext = ascii_lower(dot);
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return kJsonType;
  return "application/octet-stream";
}

bool etag_matches(std::string_view header, std::string_view etag) {
  for (std::size_t start = 0; start <= header.size();) {
    const std::size_t end = std::min(header.find(',', start), header.size());
    std::string_view tag = trim(header.substr(start, end - start));
    if (tag == "*") return true;
    // A weak tag matches its strong one: If-None-Match compares weakly.
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (!tag.empty() && tag == etag) return true;
    // Past the last tag this is size + 1, which ends the loop; an empty header gets one pass and
    // matches nothing.
    start = end + 1;
  }
  return false;
}

Site::Site() {
  for (const EmbeddedFile& file : embedded_site()) {
    Resource r = make_resource(content_type_of(file.path), std::string(file.bytes));
    // Copied here, before the next line moves the resource away.
    if (file.path == "/index.html") files_.emplace("/", r);
    files_.emplace(std::string(file.path), std::move(r));
  }
}

const Resource* Site::find(std::string_view path) const {
  const auto it = files_.find(path);
  // The pointer stays good as long as the Site, since map entries don't move and none are removed.
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace rookbook::server
