#pragma once
// The embedded page as served from memory: each file with its type from its
// name, index.html with the page's values filled in, styles.css with the
// build's font faces, and the answer to a request for any of them. No engine
// and no platform here: a backend hands these answers to its web view.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/shell.h"

namespace rookbook::shell {

// One bundled file at its path under the page's root ("/index.html",
// "/fonts/inter-400.woff2").
struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

// The page's files (ui/ and the subset fonts) and the shell's scripts
// (bridge.js at "/bridge.js"), in a build that bundles them as a table
// (cmake/embed_files.cmake) rather than as Qt resources.
std::span<const EmbeddedFile> embedded_page();
std::span<const EmbeddedFile> embedded_shell_scripts();
// The shell's script at `path` ("/bridge.js"); empty when it is not bundled.
inline std::string_view embedded_shell_script(std::string_view path) {
  for (const EmbeddedFile& file : embedded_shell_scripts()) {
    if (file.path == path) return file.bytes;
  }
  return {};
}

// The build's @font-face rules: merged into styles.css, not served on their own.
inline constexpr std::string_view kFontFacesPath = "/fonts/font-faces.css";

// The type a file is served with, from the end of its name; empty for a
// file of any other type, which is not served: the page never asks for one,
// and nothing is sent as a guess.
std::string_view served_type(std::string_view path);

// For values inside double-quoted attributes and text.
std::string html_escaped(std::string_view text);

// What a request gets: a status, its reason phrase, the headers as
// "Name: value" lines each ended by CRLF, and the body.
struct PageAnswer {
  int status = 404;
  std::string_view reason;
  std::string headers;
  std::string_view body;  // the served file's bytes, owned by the PageFiles
};

// The path ("/index.html") of `url` when it is under `origin`
// ("https://rookbook.localhost"), without its query or fragment; nothing
// for a URL anywhere else.
std::optional<std::string_view> page_path(std::string_view url, std::string_view origin);

class PageFiles {
 public:
  // The page from its bundled files: index.html and styles.css must be among
  // them. Fails naming what is missing.
  static Result<PageFiles> build(std::span<const EmbeddedFile> files, const PageConfig& page);

  struct File {
    std::string bytes;
    std::string_view type;
  };
  // The served file at `path` ("/index.html"), or nullptr.
  const File* find(std::string_view path) const;

  // The answer to `method` on `path` (the URL's path, without query or
  // fragment): 200 with the file, its type and the content security policy;
  // 404 for a path that is not a page file; 405 for anything but GET.
  PageAnswer answer(std::string_view method, std::string_view path) const;

  std::size_t size() const { return files_.size(); }

 private:
  std::map<std::string, File, std::less<>> files_;
  std::string policy_;  // the Content-Security-Policy header's value
};

}  // namespace rookbook::shell
