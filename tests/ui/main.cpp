// GUI tests run on Qt's offscreen platform unless a display is asked for,
// with the program's style and window icon.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "find.h"
#include "ui/icons.h"

// Fontconfig and the platform plugin keep caches for the process's life.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace ui_test {
QString ShownText(QString caption) {
  caption.replace(QLatin1String("&&"), QChar(0x1F));
  caption.remove(QLatin1Char('&'));
  caption.replace(QChar(0x1F), QLatin1Char('&'));
  return caption;
}
}  // namespace ui_test

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setWindowIcon(ui::icons::AppIcon());  // as the program gives its windows
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
