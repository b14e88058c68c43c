#pragma once
// The native half of the command bridge, published to the page over QWebChannel.

#include <QObject>
#include <QString>

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace rookbook::shell {

class Bridge : public QObject {
  Q_OBJECT

 public:
  Bridge(CommandHandler handler, unsigned threads, std::function<void()> when_quiet, QObject* parent = nullptr);

  // The runtime the commands run on; torn down with the bridge, before it.
  TaskPool& pool() { return pool_; }

  // Opens http, https, mailto and tel URLs in the system's default handler.
  static bool open_external(const QString& url);

  // Sends an event to the page from any thread; it is delivered on the
  // window's thread, in the order sent.
  void send_event(std::string_view name, std::string payload_json);

 public slots:
  // Runs command `name` as a task; the answer arrives through settled(id, ...).
  void invoke(int id, const QString& name, const QString& argsJson);
  void openUrl(const QString& url);

 signals:
  // ok: payload is the result's JSON text; otherwise the error text.
  void settled(int id, bool ok, const QString& payload);
  // An event of the native side: its name and JSON payload.
  void event(const QString& name, const QString& payload);

 private:
  CommandHandler handler_;
  TaskPool pool_;  // last: joins its tasks while the rest of the bridge still exists
};

}  // namespace rookbook::shell
