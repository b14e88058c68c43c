#include "shell/shell.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLoggingCategory>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#include <cstdio>
#include <memory>

#include "shell/bridge.h"
#include "shell/page_assets.h"

namespace rookbook::shell {
namespace {

const char* g_product_name = "The application";

void fatal_message_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s could not be run: %s\n", g_product_name, qPrintable(message));
    std::fflush(stderr);
    return;  // Qt aborts after the handler
  }
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

QString script_source(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("missing shell script %s", qPrintable(path));
  return QString::fromUtf8(file.readAll());
}

// Keeps the view on the embedded page: other navigations never happen inside
// the window, and allowed external links go to the system browser instead.
class Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override {
    if (url.scheme() == kScheme && url.host() == kHost) return true;
    if (main_frame && type == NavigationTypeLinkClicked) Bridge::open_external(url.toString());
    return false;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

class ViewWindow : public Window {
 public:
  explicit ViewWindow(QWidget* widget) : widget_(widget) {}
  bool set_title(const std::string& title) override {
    widget_->setWindowTitle(QString::fromStdString(title));
    return widget_->windowTitle() == QString::fromStdString(title);
  }

 private:
  QWidget* widget_;
};

class Handle : public AppHandle {
 public:
  Handle(std::string label, Window& window, TaskPool& pool) : label_(std::move(label)), window_(window), pool_(pool) {}
  Window* window(std::string_view label) override { return label == label_ ? &window_ : nullptr; }
  void spawn(TaskPool::Task task) override { pool_.submit(std::move(task)); }

 private:
  std::string label_;
  Window& window_;
  TaskPool& pool_;
};

QIcon app_icon() {
  QIcon icon;
  for (const char* path : {":/icons/16x16.png", ":/icons/32x32.png", ":/icons/128x128.png", ":/icons/128x128@2x.png"}) {
    icon.addFile(path);
  }
  return icon;
}

}  // namespace

void register_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

Builder& Builder::url_opener(bool intercept_links) {
  intercept_links_ = intercept_links;
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

int Builder::run(int argc, char** argv, const Config& config) {
  static std::string product_name = config.identity.product_name;
  g_product_name = product_name.c_str();
  qInstallMessageHandler(fatal_message_handler);
  // The engine's start-up report is for its own developers.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

  // The DevTools port opens only through the explicit setting, never from an inherited variable.
  if (config.devtools_port) {
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(*config.devtools_port));
  } else {
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  }

  // Engine switches are not taken from the command line.
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication app(qt_argc, argv);
  QApplication::setApplicationName(QString::fromStdString(config.identity.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(config.identity.version));
  QApplication::setOrganizationName(QString::fromStdString(config.identity.organization));
  QApplication::setDesktopFileName(QString::fromStdString(config.identity.app_id));
  QApplication::setWindowIcon(app_icon());

  // The bridge and channel outlive the view and its page, which refer to them.
  Bridge bridge(handler_, 4);
  QWebChannel channel;
  channel.registerObject(QStringLiteral("rookbookBridge"), &bridge);

  QWebEngineView view;
  auto* profile = new QWebEngineProfile(&view);  // off the record: nothing is written to disk
  profile->installUrlSchemeHandler(kScheme, new PageAssets(config.page, profile));

  auto* page = new Page(profile, &view);
  QWebEngineScript channel_script;
  channel_script.setName("qwebchannel");
  QString bridge_source = script_source(":/shell/bridge.js");
  bridge_source.replace("__INTERCEPT_LINKS__", intercept_links_ ? "true" : "false");
  channel_script.setSourceCode(script_source(":/qtwebchannel/qwebchannel.js") + "\n" + bridge_source);
  channel_script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  channel_script.setWorldId(QWebEngineScript::MainWorld);
  channel_script.setRunsOnSubFrames(false);
  page->scripts().insert(channel_script);

  page->setWebChannel(&channel, QWebEngineScript::MainWorld);

  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                   [page](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                     if (status == QWebEnginePage::NormalTerminationStatus) return;
                     std::fprintf(stderr, "page process ended unexpectedly (%d); reloading\n", code);
                     page->triggerAction(QWebEnginePage::Reload);
                   });

  view.setPage(page);
  view.setWindowTitle(QString::fromStdString(config.window.title));
  view.setMinimumSize(config.window.min_width, config.window.min_height);
  view.resize(config.window.width, config.window.height);
  view.setUrl(QUrl(QStringLiteral("%1://%2/%3").arg(kScheme, kHost, QString::fromStdString(config.window.start_page))));

  ViewWindow window(&view);
  Handle handle(config.window.label, window, bridge.pool());
  if (setup_) {
    if (auto error = setup_(handle)) {
      std::fprintf(stderr, "%s could not be run: %s\n", g_product_name, error->c_str());
      return 1;
    }
  }
  view.show();
  return QApplication::exec();
}

}  // namespace rookbook::shell
