// The floor for the window's start-up: a Qt Widgets program that shows one
// empty window and nothing else, started the same way as hanhex.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("minimal"));
  window.show();
  return application.exec();
}
