#include "shell/page_assets.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace rookbook::shell {
namespace {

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
  QByteArray index = read_resource(":/ui/index.html");
  index.replace("{{content_security_policy}}", html_escaped(page.content_security_policy));
  index.replace("{{ddragon_url}}", html_escaped(page.ddragon_url));
  index.replace("{{site_url}}", html_escaped(page.site_url));
  index.replace("{{default_game_version}}", html_escaped(page.default_game_version));
  index.replace("{{auto_sync}}", page.auto_sync ? "true" : "false");

  assets_.insert("/index.html", {index, "text/html;charset=utf-8"});

  QByteArray styles = read_resource(":/ui/styles.css");
  styles.replace("/* {{font_faces}} */", read_resource(":/ui/fonts/font-faces.css"));
  assets_.insert("/styles.css", {styles, "text/css;charset=utf-8"});

  // Every other asset, each with its type given rather than guessed.
  assets_.insert("/main.js", {read_resource(":/ui/main.js"), "text/javascript;charset=utf-8"});
  assets_.insert("/assets/logo.png", {read_resource(":/ui/assets/logo.png"), "image/png"});
  // The fonts are whatever the build bundled (one list, in the build files).
  for (QDirIterator it(":/ui/fonts", {"*.woff2"}, QDir::Files); it.hasNext();) {
    const QString path = it.next();
    assets_.insert(path.mid(4), {read_resource(path), "font/woff2"});  // ":/ui/fonts/x" -> "/fonts/x"
  }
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
