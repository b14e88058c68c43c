#pragma once
// Serves the embedded page from memory on the app's own scheme.

#include <QWebEngineUrlSchemeHandler>

#include "shell/page_files.h"
#include "shell/shell.h"

namespace rookbook::shell {

inline constexpr char kScheme[] = "rookbook";
inline constexpr char kHost[] = "app";

class PageAssets : public QWebEngineUrlSchemeHandler {
 public:
  // The page's files with its values filled in, made once; afterwards the
  // handler only reads immutable data.
  PageAssets(PageFiles files, QObject* parent = nullptr);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const PageFiles files_;
};

}  // namespace rookbook::shell
