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

#include "shell/bridge.h"
#include "shell/page_assets.h"
#include "shell/page_files.h"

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

// Keeps the view on the embedded page: nothing else is ever loaded inside the
// window. The page hands its external links to the bridge's URL opener.
class Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    return url.scheme() == kScheme && url.host() == kHost;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

QIcon app_icon() {
  QIcon icon;
  for (const char* path : {":/icons/16x16.png", ":/icons/32x32.png", ":/icons/128x128.png", ":/icons/128x128@2x.png"}) {
    icon.addFile(path);
  }
  return icon;
}

// The engine's switches less every remote-debugging one ("--remote-debugging-port=9222",
// "--remote-debugging-pipe", "-remote-debugging-address ..." and their values).
QByteArray without_remote_debugging(const QByteArray& flags) {
  QByteArrayList kept;
  bool skip_value = false;
  for (const QByteArray& flag : flags.split(' ')) {
    if (flag.isEmpty()) continue;
    const bool is_switch = flag.startsWith('-');
    if (skip_value && !is_switch) {
      skip_value = false;
      continue;  // the value of a removed switch given apart from it
    }
    skip_value = false;
    QByteArray name = flag;
    while (name.startsWith('-')) name.remove(0, 1);
    if (name.toLower().startsWith("remote-debugging")) {
      skip_value = !flag.contains('=');
      continue;
    }
    kept.append(flag);
  }
  return kept.join(' ');
}

// Before the application object: the engine reads these at its start.
void prepare_engine(const Config& config) {
  static std::string product_name = config.identity.product_name;
  g_product_name = product_name.c_str();
  qInstallMessageHandler(fatal_message_handler);
  // The engine's start-up report is for its own developers.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  // The DevTools port opens only through the explicit setting, never from an
  // inherited variable or engine switch: from it any local process could drive
  // every command.
  if (config.devtools_port) {
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(*config.devtools_port));
  } else {
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", without_remote_debugging(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
  }
}

void set_identity(const Identity& identity) {
  QApplication::setApplicationName(QString::fromStdString(identity.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(identity.version));
  QApplication::setOrganizationName(QString::fromStdString(identity.organization));
  QApplication::setDesktopFileName(QString::fromStdString(identity.app_id));
  QApplication::setWindowIcon(app_icon());
}

QString embedded_script(std::string_view path) {
  const std::string_view script = embedded_shell_script(path);
  if (script.empty()) qFatal("missing shell script %.*s", static_cast<int>(path.size()), path.data());
  return QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size()));
}

// The page's files with its values filled in.
PageFiles page_files(const PageConfig& page) {
  auto files = PageFiles::build(embedded_page(), page);
  if (!files.ok()) qFatal("%s", files.error().c_str());
  return std::move(files).value();
}

// qwebchannel.js and the page-side bridge, in the page's own world before its scripts run.
QWebEngineScript bridge_script() {
  QWebEngineScript script;
  script.setName("rookbook-bridge");
  script.setSourceCode(script_source(":/qtwebchannel/qwebchannel.js") + "\n" + embedded_script("/bridge.js"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

void reload_after_crash(QWebEnginePage* page) {
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                   [page](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                     if (status == QWebEnginePage::NormalTerminationStatus) return;
                     std::fprintf(stderr, "page process ended unexpectedly (%d); reloading\n", code);
                     page->triggerAction(QWebEnginePage::Reload);
                   });
}

}  // namespace

// Members are destroyed in reverse order: the view (and its page) before the
// profile, and both before the bridge, whose pool joins the command tasks.
struct Shell::Parts {
  int argc;
  QApplication app;
  Bridge bridge;
  QWebChannel channel;
  QWebEngineProfile profile;  // off the record: nothing is written to disk
  QWebEngineView view;

  Parts(int qt_argc, char** argv, CommandHandler handler, const Config& config)
      : argc(qt_argc), app(argc, argv), bridge(std::move(handler), config.task_threads, config.when_quiet) {}
};

void register_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

Shell::Shell(int argc, char** argv, const Config& config, CommandHandler handler) {
  prepare_engine(config);
  // Engine switches are not taken from the command line.
  parts_ = std::make_unique<Parts>(argc > 0 ? 1 : 0, argv, std::move(handler), config);
  set_identity(config.identity);

  parts_->channel.registerObject(QStringLiteral("rookbookBridge"), &parts_->bridge);
  parts_->profile.installUrlSchemeHandler(kScheme, new PageAssets(page_files(config.page), &parts_->profile));

  auto* page = new Page(&parts_->profile, &parts_->view);
  page->scripts().insert(bridge_script());
  page->setWebChannel(&parts_->channel, QWebEngineScript::MainWorld);
  reload_after_crash(page);

  QWebEngineView& view = parts_->view;
  view.setPage(page);
  view.setWindowTitle(QString::fromStdString(config.window.title));
  view.setMinimumSize(config.window.min_width, config.window.min_height);
  // The engine's own menu (back, reload, view source) only in a DevTools session.
  if (!config.devtools_port) view.setContextMenuPolicy(Qt::NoContextMenu);
  view.resize(config.window.width, config.window.height);
  view.setUrl(QUrl(QStringLiteral("%1://%2/%3").arg(kScheme, kHost, QString::fromStdString(config.window.start_page))));
}

Shell::~Shell() = default;

void Shell::spawn(TaskPool::Task task) { parts_->bridge.pool().submit(std::move(task)); }

EventSink Shell::events() {
  Bridge* bridge = &parts_->bridge;
  return [bridge](std::string_view name, std::string payload) { bridge->send_event(name, std::move(payload)); };
}

int Shell::exec() {
  parts_->view.show();
  return QApplication::exec();
}

}  // namespace rookbook::shell
