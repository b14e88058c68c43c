#include "shell/page_assets.h"

#include <QBuffer>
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

  assets_.insert("/index.html", {index, "text/html;charset=utf-8"});
  // Every other asset, each with its type given rather than guessed.
  static constexpr struct {
    const char* path;
    const char* mime;
  } kAssets[] = {
      {"/main.js", "text/javascript;charset=utf-8"},
      {"/styles.css", "text/css;charset=utf-8"},
      {"/assets/logo.png", "image/png"},
      {"/fonts/inter-300.woff2", "font/woff2"},
      {"/fonts/inter-400.woff2", "font/woff2"},
      {"/fonts/inter-500.woff2", "font/woff2"},
      {"/fonts/inter-600.woff2", "font/woff2"},
      {"/fonts/inter-700.woff2", "font/woff2"},
      {"/fonts/inter-800.woff2", "font/woff2"},
      {"/fonts/inter-900.woff2", "font/woff2"},
      {"/fonts/jetbrains-mono-400.woff2", "font/woff2"},
      {"/fonts/jetbrains-mono-500.woff2", "font/woff2"},
      {"/fonts/jetbrains-mono-600.woff2", "font/woff2"},
      {"/fonts/jetbrains-mono-700.woff2", "font/woff2"},
  };
  for (const auto& a : kAssets) {
    assets_.insert(a.path, {read_resource(QStringLiteral(":/ui") + a.path), a.mime});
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
