// Kestrel: the desktop program. For now it shows the main window in its
// compact view; start-up proper lives in its own module.

#include <QApplication>
#include <QLabel>

#include "platform/qt/qt_desktop.h"
#include "store/version.h"
#include "ui/icons.h"
#include "ui/master_form.h"

namespace {

constexpr char kApplicationId[] = "org.kestrelmail.Kestrel";
constexpr int kDefaultLeft = 1440;  // twips
constexpr int kDefaultTop = 1440;

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrel"));
  QApplication::setApplicationVersion(QString::fromLatin1(store::VersionLabel.data(),
                                                          static_cast<qsizetype>(store::VersionLabel.size())));
  QApplication::setDesktopFileName(QLatin1String(kApplicationId));
  QApplication::setWindowIcon(ui::icons::AppIcon());
  QApplication::setStyle(QStringLiteral("Fusion"));

  platform::qt::QtDesktop desktop;
  ui::MasterForm form(desktop);
  desktop.SetOwner(&form);
  form.JustifyHelpMenu();
  form.SetSavedPosition(kDefaultLeft, kDefaultTop);
  form.PlaceCompactView();
  form.show();
  return QApplication::exec();
}
