// Saves a PNG of every window: the compact view, the mail view for each
// kind of message, every menu, every dialog and the splash window.
//   kestrel_screenshots OUTPUT_DIR
//   kestrel_screenshots --icons DATA_ICONS_DIR   (the desktop icons)

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QComboBox>
#include <QTest>

#include <cstdio>
#include <string>

#include "scripted_desktop.h"
#include "ui/icons.h"
#include "ui/master_form.h"
#include "ui/splash.h"
#include "ui/twips.h"
#include "windows.h"

namespace {

// Top-level windows are taken from the screen with their frame, once the
// window manager has framed them (when there is one) and they have settled;
// popups as they are.
bool Save(QWidget& widget, const QDir& dir, const QString& name) {
  widget.show();
  // The picture of a framed window is copied from the screen, so another window lying on top would
  // end up in it.
  widget.raise();
  (void)QTest::qWaitForWindowExposed(&widget, 5000);
  if (!widget.isWindow() || widget.windowType() == Qt::Popup) {
    QTest::qWait(50);
  } else {
    (void)QTest::qWaitFor([&] { return ui::FrameMargins(widget).top() > 0; }, 1000);
    // Starts as a null rectangle, which no shown frame equals, so the first poll can only record
    // the frame. The wait ends when two polls in a row find the same frame, or after a second with
    // whatever is there.
    QRect last;
    (void)QTest::qWaitFor(
        [&] {
          const bool still = widget.frameGeometry() == last;
          last = widget.frameGeometry();
          return still;
        },
        1000);
    QTest::qWait(50);  // drawn
  }
  // Asked again because the wait for a frame may have run out, as it does without a window
  // manager. Such a window is then taken by grab(), without a frame.
  const bool framed = widget.isWindow() && widget.windowType() != Qt::Popup && ui::FrameMargins(widget).top() > 0;
  const QRect outer = widget.frameGeometry();
  // Window 0 stands for the whole screen, where the window manager's frame can be seen; grab()
  // renders the widget alone.
  const QPixmap picture = framed ? widget.screen()->grabWindow(0, outer.x(), outer.y(), outer.width(), outer.height())
                                 : widget.grab();
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  if (!picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Saves the menus that are visible in the form's present state, so main calls it once in the
// compact view and again with the mail view open. One failure makes the result false, but the
// remaining menus are still saved.
bool SaveMenus(ui::MasterForm& form, const QDir& dir, const QString& prefix) {
  bool ok = true;
  for (QMenu* menu : form.findChildren<QMenu*>()) {
    // The object name becomes the file name, so a menu without one has nothing to be saved under.
    if (menu->objectName().isEmpty() || !menu->menuAction()->isVisible()) {
      continue;
    }
    menu->popup(form.mapToGlobal(QPoint(0, 0)));
    // Save stands to the left of && so that it still runs after an earlier failure; main adds up
    // its results in the same way.
    ok = Save(*menu, dir, prefix + menu->objectName()) && ok;
    menu->hide();
  }
  return ok;
}

// Fills an icon theme tree below dir, one picture for each size: 48 goes to hicolor/48x48/apps.
// The result is main's exit code. It stops at the first picture that cannot be saved, which is
// also where a folder that could not be made shows up.
int WriteIcons(const QDir& dir) {
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(size);
    dir.mkpath(folder);
    const QString path = dir.filePath(folder + QStringLiteral("/org.kestrelmail.Kestrel.png"));
    if (!ui::icons::AppPicture(size).save(path)) {
      return 1;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setWindowIcon(ui::icons::AppIcon());
  QApplication::setStyle(QStringLiteral("Fusion"));
  const QStringList args = QApplication::arguments();
  if (args.size() == 3 && args[1] == QLatin1String("--icons")) {
    return WriteIcons(QDir(args[2]));
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: kestrel_screenshots OUTPUT_DIR | --icons DIR\n");
    return 2;
  }
  QDir dir(args[1]);
  dir.mkpath(QStringLiteral("."));
  bool ok = true;

  testing_support::ScriptedDesktop desktop;
  const QSize screen = QApplication::primaryScreen()->geometry().size();
  desktop.screen = {ui::PixelsToTwips(screen.width()), ui::PixelsToTwips(screen.height())};
  ui::MasterForm form(desktop);
  form.JustifyHelpMenu();
  // Positions are in twips, 15 to a pixel here, so this is 96 pixels from the left and from the
  // top.
  form.SetSavedPosition(1440, 1440);
  form.PlaceCompactView();
  form.Controls().MailerInfo->setText(QStringLiteral(" 3 Mail Messages Waiting.\r\n 12 Archived Mail Messages."));
  ok = Save(form, dir, QStringLiteral("compact")) && ok;
  ok = SaveMenus(form, dir, QStringLiteral("compact-menu-")) && ok;

  const std::string body =
      "Dear all,\r\n\r\nThe quarterly figures are on the server in \\PUBLIC\\REPORTS; please\r\n"
      "read them before Friday's meeting. This line is exactly seventy characters long, see.\r\n"
      "1234567890123456789012345678901234567890123456789012345678901234567890\r\n\r\nJohn";
  using Kind = ui::MailViewKind;
  for (const auto& [kind, shown] : {std::pair{Kind::Reading, "[NewMail]"}, std::pair{Kind::Reply, "[Reply]"},
                                    std::pair{Kind::Untitled, "[Untitled]"}, std::pair{Kind::Archive, "[Archive]"},
                                    std::pair{Kind::MailFile, "LETTER12.NTS"}}) {
    form.ShowMailView({kind, shown, body, "Quarterly figures             ", "JSMITH", "07-03-1995 09:05"});
    // One form serves all five kinds, so without this the names would pile up from round to round.
    form.Controls().RecipientField->clear();
    form.Controls().RecipientField->addItems({QStringLiteral("SUPERVISOR"), QStringLiteral("MJONES")});
    form.Controls().Message->setText(QStringLiteral("Message 1 of 3"));
    QString name = QString::fromLatin1(shown);
    // "[NewMail]" is saved as mailview-NewMail.png, while LETTER12.NTS has no brackets to lose and
    // becomes mailview-LETTER12.NTS.png.
    name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    ok = Save(form, dir, QStringLiteral("mailview-") + name) && ok;
  }
  ok = SaveMenus(form, dir, QStringLiteral("mailview-menu-")) && ok;
  form.CloseMessageView();
  form.hide();

  for (const auto& entry : ui_test::AllDialogs()) {
    auto dialog = entry.make();
    ui_test::FillSampleTexts(*dialog);
    ok = Save(*dialog, dir, QStringLiteral("dialog-") + QString::fromStdString(entry.name)) && ok;
    dialog->hide();
  }
  QPixmap sheet(6 * 40, 40);
  sheet.fill(Qt::white);
  {
    // The block ends the painter before the sheet is saved below; a pixmap should not be read
    // while a painter is still active on it.
    QPainter painter(&sheet);
    const QPixmap each[] = {ui::icons::NoMailPicture(), ui::icons::MailPicture(),  ui::icons::LockPicture(32),
                            ui::icons::KeyPicture(32),  ui::icons::AppPicture(32), ui::icons::LetterPicture(33, 41)};
    // Each picture has a cell 40 pixels wide and starts 4 pixels into it: x runs 4, 44 and so on
    // to 204 in a sheet of 240.
    int x = 4;
    for (const QPixmap& picture : each) {
      painter.drawPixmap(x, 4, picture);
      x += 40;
    }
  }
  const QString sheet_path = dir.filePath(QStringLiteral("pictures.png"));
  if (sheet.save(sheet_path)) {
    std::printf("%s\n", qPrintable(sheet_path));
  } else {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(sheet_path));
    ok = false;
  }

  ui::Splash splash(QStringLiteral("Kestrel"), QStringLiteral("v0.57"));
  ok = Save(splash, dir, QStringLiteral("splash")) && ok;
  return ok ? 0 : 1;
}
