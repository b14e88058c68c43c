/*
 * Carries commands from the page to a handler on pool threads, and results and events back as Qt
 * signals. invoke submits a task whose outcome is queued to the bridge's own thread and emitted
 * there as settled; send_event takes the same queued route. Links go to the system's handler
 * instead, if their scheme is allowed.
 */
#include "shell/bridge.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/errors.h"

namespace rookbook::shell {

Bridge::Bridge(CommandHandler handler, unsigned threads, std::function<void()> when_quiet, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), pool_(threads, std::move(when_quiet)) {}

void Bridge::invoke(int id, const QString& name, const QString& argsJson) {
  // The texts are copied into the task, as the references may end with this call. Tasks can finish
  // in another order than they were submitted, so `id` ties each answer to its call.
  pool_.submit([this, id, name = name.toStdString(), args = argsJson.toStdString()](std::stop_token stop) {
    CommandOutput out = CommandOutput::failure(errors::kInternal + "the command failed");
    try {
      out = handler_(name, args, stop);
    } catch (const std::exception& e) {
      out = CommandOutput::failure(errors::kInternal + e.what());
    }
    const bool ok = out.ok();
    QString payload = QString::fromStdString(ok ? out.value() : out.error());
    // Answer on the window's thread; the pool joins before this object goes away.
    QMetaObject::invokeMethod(
        this, [this, id, ok, payload = std::move(payload)] { emit settled(id, ok, payload); },
        Qt::QueuedConnection);
  });
}

bool Bridge::open_external(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme();
  // QUrl gives the scheme in lower case, so "HTTPS:" passes too; a relative address has an empty
  // scheme and is refused.
  if (!url.isValid() || !(scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel")) {
    return false;
  }
  return QDesktopServices::openUrl(url);
}

void Bridge::openUrl(const QString& url) { open_external(url); }

void Bridge::send_event(std::string_view name, std::string payload_json) {
  QMetaObject::invokeMethod(
      this,
      [this, name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
       payload = QString::fromStdString(payload_json)] { emit event(name, payload); },
      Qt::QueuedConnection);
}

}  // namespace rookbook::shell
