// The yardstick of the start-up benchmark: a bare Qt main window with one
// label, started the same way as the program (same style, same size).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Bare Window"));
  window.setCentralWidget(new QLabel(QStringLiteral(" 0 Mail Messages Waiting.")));
  window.resize(240, 100);
  window.show();
  return QApplication::exec();
}
