#pragma once
// Serves the embedded page from memory on the app's own scheme.

#include <QByteArray>
#include <QHash>
#include <QWebEngineUrlSchemeHandler>

#include "shell/shell.h"

namespace rookbook::shell {

inline constexpr char kScheme[] = "rookbook";
inline constexpr char kHost[] = "app";

class PageAssets : public QWebEngineUrlSchemeHandler {
 public:
  // Reads every file of the page's folder once, each with its type from its
  // name; afterwards the handler only reads immutable data.
  PageAssets(const PageConfig& page, QObject* parent = nullptr);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  struct Asset {
    QByteArray data;
    QByteArray mime;
  };
  QHash<QString, Asset> assets_;
};

}  // namespace rookbook::shell
