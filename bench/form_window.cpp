// The second yardstick of the start-up benchmark: the program's own main
// window in its compact view (menus, icon, style and font as the program
// sets them) with no start-up work at all: no settings, server or mailbox.
// Beside the bare window it prices the window itself; beside the program,
// the start-up steps.
#include <QApplication>

#include <future>
#include <vector>

#include "platform/qt/qt_desktop.h"
#include "ui/icons.h"
#include "ui/master_form.h"

int main(int argc, char* argv[]) {
  QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  QApplication app(argc, argv);
  // The icon as the program draws it: on another core while the form is built.
  std::future<std::vector<QImage>> icon = std::async(std::launch::async, &ui::icons::AppIconImages);
  QApplication::setStyle(ui::NewProgramStyle(QStringLiteral("Fusion")));
  platform::qt::QtDesktop desktop;
  ui::MasterForm form(desktop);
  QApplication::setWindowIcon(ui::icons::IconOf(icon.get()));
  form.PlaceCompactView();
  form.setWindowTitle(QStringLiteral("Form Window"));
  form.JustifyHelpMenu();
  form.show();
  return QApplication::exec();
}
