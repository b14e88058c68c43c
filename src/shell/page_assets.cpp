/*
 * Answers the web engine's requests on the app's scheme from the PageFiles given at construction.
 * Only a GET for the app's host reaches the lookup; other requests are denied, and a path with no
 * file fails as not found.
 */
#include "shell/page_assets.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace rookbook::shell {

PageAssets::PageAssets(PageFiles files, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), files_(std::move(files)) {}

void PageAssets::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != kHost) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const PageFiles::File* file = files_.find(url.path().toStdString());
  if (file == nullptr) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The job is the buffer's parent, so the buffer lives until the job is destroyed.
  auto* body = new QBuffer(job);
  // The bytes stay with the handler, which outlives every request of its profile.
  body->setData(QByteArray::fromRawData(file->bytes.data(), static_cast<qsizetype>(file->bytes.size())));
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArray(file->type.data(), static_cast<qsizetype>(file->type.size())), body);
}

}  // namespace rookbook::shell
