#pragma once
// The group's public page at "/": a few static files (src/server/site/),
// embedded in the program at build time and served from memory, each with
// its type, its entity tag and a copy in gzip made once at start.

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace rookbook::server {

// One embedded file at its path under the page's root ("/index.html").
struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};
// The files of src/server/site/ (made by cmake/embed_files.cmake).
std::span<const EmbeddedFile> embedded_site();

// What every answer carries: the page loads its own script, style, icon and
// data and nothing else; no inline script or style, no frames, no forms.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";

// A body served from memory, plain and in gzip, with an entity tag for each
// (they differ, as the bytes do).
struct Resource {
  std::string_view content_type;
  std::string body;
  std::string gzipped;
  std::string etag;       // "\"<hex>\"", of `body`
  std::string gzip_etag;  // "\"<hex>-gz\""
};
Resource make_resource(std::string_view content_type, std::string body);

// The type of a file from its name's ending; "application/octet-stream" for another.
std::string_view content_type_of(std::string_view path);

// Whether an "If-None-Match" header names `etag` (a list, weak tags, or "*").
bool etag_matches(std::string_view if_none_match, std::string_view etag);

class Site {
 public:
  // The embedded files, "/index.html" also at "/".
  Site();
  // The file served at `path` (no query), nullptr for none.
  const Resource* find(std::string_view path) const;

 private:
  std::map<std::string, Resource, std::less<>> files_;
};

}  // namespace rookbook::server
