/*
 * Turns the bundled files into a fixed set to serve and answers requests from it. PageFiles::build
 * keeps the files of a known type, fills in index.html and styles.css and stores the policy; after
 * that, find and answer only read. page_path reduces a full URL to the path that answer expects.
 * An answer's body and the pointer from find refer into the PageFiles, which must outlive them.
 */
#include "shell/page_files.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace rookbook::shell {
namespace {

struct FileType {
  std::string_view suffix;
  std::string_view type;
};
constexpr FileType kFileTypes[] = {
    {"html", "text/html;charset=utf-8"}, {"js", "text/javascript;charset=utf-8"},
    {"css", "text/css;charset=utf-8"},   {"json", "application/json"},
    {"png", "image/png"},                {"svg", "image/svg+xml"},
    {"woff2", "font/woff2"},
};

bool same_letters(std::string_view a, std::string_view b) {
  // Given both ends, std::equal returns false for texts of different lengths. The casts matter
  // because tolower is undefined for negative values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // expanded again. The pattern must not be empty, since that matches everywhere.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A header value is one line: a line break in it would start a header of its own.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
  return out;
}

}  // namespace

std::string_view served_type(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: /v1.2/readme has no suffix.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  const std::string_view suffix = path.substr(dot + 1);
  for (const FileType& type : kFileTypes) {
    if (same_letters(suffix, type.suffix)) return type.type;
  }
  return {};
}

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string_view> page_path(std::string_view url, std::string_view origin) {
  // The slash test keeps out a longer host that merely starts with the origin, and the size test
  // before it keeps that index in range. The bare origin without a slash is refused too.
  if (url.size() <= origin.size() || !same_letters(url.substr(0, origin.size()), origin) || url[origin.size()] != '/') {
    return std::nullopt;
  }
  const std::string_view rest = url.substr(origin.size());
  // The result is a view into the characters of url, not a copy.
  return rest.substr(0, rest.find_first_of("?#"));
}

Result<PageFiles> PageFiles::build(std::span<const EmbeddedFile> files, const PageConfig& page) {
  PageFiles out;
  std::string_view font_faces;
  for (const EmbeddedFile& file : files) {
    // Tested before the type, because its css suffix would otherwise get it served.
    if (file.path == kFontFacesPath) {
      font_faces = file.bytes;
      continue;
    }
    const std::string_view type = served_type(file.path);
    if (type.empty() || file.path.empty() || file.path.front() != '/') continue;
    // Of two files with the same path, the later one wins.
    out.files_.insert_or_assign(std::string(file.path), File{std::string(file.bytes), type});
  }
  const auto index = out.files_.find("/index.html");
  const auto styles = out.files_.find("/styles.css");
  if (index == out.files_.end() || styles == out.files_.end()) {
    return Result<PageFiles>::failure(ErrorKind::kInternal, "the page has no index.html or no styles.css");
  }

  // In one pass: a value that reads like a placeholder is left as it is.
  const std::pair<std::string_view, std::string> values[] = {
      {"{{content_security_policy}}", html_escaped(page.content_security_policy)},
      {"{{ddragon_url}}", html_escaped(page.ddragon_url)},
      {"{{site_url}}", html_escaped(page.site_url)},
      {"{{default_game_version}}", html_escaped(page.default_game_version)},
      {"{{unknown_champion_prefix}}", html_escaped(page.unknown_champion_prefix)},
      {"{{auto_sync}}", page.auto_sync ? "true" : "false"},
  };
  const std::string& html = index->second.bytes;
  std::string filled;
  filled.reserve(html.size());
  for (std::size_t at = 0; at < html.size();) {
    const std::size_t open = html.find("{{", at);
    // For a{{site_url}}b, open is 1: the a is copied, the value follows, and at becomes 1 + 12 =
    // 13, where the b is.
    filled.append(html, at, open == std::string::npos ? std::string::npos : open - at);
    if (open == std::string::npos) break;
    const auto value = std::find_if(std::begin(values), std::end(values),
                                    [&](const auto& v) { return html.compare(open, v.first.size(), v.first) == 0; });
    if (value == std::end(values)) {
      // Only the two braces are passed over, so a known placeholder starting right after them is
      // still found.
      filled.append("{{");
      at = open + 2;
    } else {
      filled.append(value->second);
      at = open + value->first.size();
    }
  }
  index->second.bytes = std::move(filled);
  // Without a font faces file the marker is replaced by nothing.
  replace_all(styles->second.bytes, "/* {{font_faces}} */", font_faces);

  // The header takes the policy without HTML escaping, unlike the copy in index.html, because
  // entities would not be decoded there.
  out.policy_ = one_line(page.content_security_policy);
  return Result<PageFiles>::success(std::move(out));
}

const PageFiles::File* PageFiles::find(std::string_view path) const {
  // The map's std::less<> compares a string_view with its keys directly, so no temporary string is
  // made.
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

PageAnswer PageFiles::answer(std::string_view method, std::string_view path) const {
  PageAnswer out;
  // The method is judged before the path, so a POST to an unknown path gets 405, not 404.
  if (method != "GET") {
    out.status = 405;
    out.reason = "Method Not Allowed";
    out.headers = "Allow: GET\r\n";
    return out;
  }
  const File* file = find(path);
  if (file == nullptr) {
    out.status = 404;
    out.reason = "Not Found";
    return out;
  }
  out.status = 200;
  out.reason = "OK";
  out.headers.append("Content-Type: ").append(file->type).append("\r\n");
  if (!policy_.empty()) out.headers.append("Content-Security-Policy: ").append(policy_).append("\r\n");
  out.headers.append("X-Content-Type-Options: nosniff\r\n");
  out.body = file->bytes;
  return out;
}

}  // namespace rookbook::shell
