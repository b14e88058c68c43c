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
  assets_.insert("/main.js", {read_resource(":/ui/main.js"), "text/javascript;charset=utf-8"});
  assets_.insert("/styles.css", {read_resource(":/ui/styles.css"), "text/css;charset=utf-8"});
  assets_.insert("/assets/logo.png", {read_resource(":/ui/assets/logo.png"), "image/png"});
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
