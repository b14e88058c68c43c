// The floor that start-up and memory are measured against: Qt WebEngine with
// one window of the same size on a blank page, nothing else.

#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication app(qt_argc, argv);
  QWebEngineView view;
  view.resize(960, 720);
  view.setHtml(QStringLiteral("<!DOCTYPE html><html><head><title>floor</title></head><body></body></html>"));
  view.show();
  return QApplication::exec();
}
