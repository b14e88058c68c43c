#include "shell/page_assets.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace rookbook::shell {
namespace {

// The bundled page's folder and the build's font faces, merged into styles.css.
constexpr char kPageRoot[] = ":/ui";
constexpr char kFontFaces[] = ":/ui/fonts/font-faces.css";

// Each served file's type, from the end of its name. A file of any other type
// is not served: the page never asks for one, and nothing is sent as a guess.
struct FileType {
  const char* suffix;
  const char* mime;
};
constexpr FileType kFileTypes[] = {
    {"html", "text/html;charset=utf-8"}, {"js", "text/javascript;charset=utf-8"},
    {"css", "text/css;charset=utf-8"},   {"json", "application/json"},
    {"png", "image/png"},                {"svg", "image/svg+xml"},
    {"woff2", "font/woff2"},
};

QByteArray mime_of(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  for (const FileType& type : kFileTypes) {
    if (suffix.compare(QLatin1String(type.suffix), Qt::CaseInsensitive) == 0) return type.mime;
  }
  return {};
}

QByteArray read_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("missing page resource %s", qPrintable(path));
  return file.readAll();
}

// For values inside double-quoted attributes and text.
QByteArray html_escaped(const std::string& text) {
  return QString::fromStdString(text).toHtmlEscaped().toUtf8();
}

}  // namespace

PageAssets::PageAssets(const PageConfig& page, QObject* parent) : QWebEngineUrlSchemeHandler(parent) {
  // Every file of the page's folder, at its path under it: ":/ui/x/y.js" -> "/x/y.js".
  for (QDirIterator it(kPageRoot, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    const QByteArray mime = mime_of(path);
    if (mime.isEmpty() || path == QLatin1String(kFontFaces)) continue;
    assets_.insert(path.mid(QLatin1String(kPageRoot).size()), {read_resource(path), mime});
  }
  const auto served = [this](const QString& path) -> QByteArray& {
    const auto it = assets_.find(path);
    if (it == assets_.end()) qFatal("missing page resource %s", qPrintable(path));
    return it->data;
  };

  QByteArray& index = served("/index.html");
  index.replace("{{content_security_policy}}", html_escaped(page.content_security_policy));
  index.replace("{{ddragon_url}}", html_escaped(page.ddragon_url));
  index.replace("{{site_url}}", html_escaped(page.site_url));
  index.replace("{{default_game_version}}", html_escaped(page.default_game_version));
  index.replace("{{unknown_champion_prefix}}", html_escaped(page.unknown_champion_prefix));
  index.replace("{{auto_sync}}", page.auto_sync ? "true" : "false");

  served("/styles.css").replace("/* {{font_faces}} */", read_resource(kFontFaces));
}

void PageAssets::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != kHost) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const auto it = assets_.constFind(url.path());
  if (it == assets_.constEnd()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(it->data);  // shares the bytes, no copy
  body->open(QIODevice::ReadOnly);
  job->reply(it->mime, body);
}

}  // namespace rookbook::shell
