// Twips, the dialog helpers and the help contexts the windows use.

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QRegularExpression>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <set>

#include "find.h"
#include "platform/qt/help_window.h"
#include "platform/qt/qt_desktop.h"
#include "scripted_desktop.h"
#include "ui/dialog.h"
#include "ui/help_context.h"
#include "ui/mail_file_dialogs.h"
#include "ui/master_form.h"
#include "ui/password_check.h"
#include "ui/twips.h"
#include "windows.h"

namespace {

// Checks the geometry and window-flag helpers against worked values, then follows help from the
// key press to the topic. F1 makes a dialog emit HelpRequested with a context, HelpAnchor turns a
// context into the anchor searched for in the help file, and QtDesktop::ShowHelp opens a window at
// it. The expected positions are themselves computed with TwipsToPixels, so the centring test
// builds on the conversion test. Dialogs are shown and activated before keys are sent to them,
// because the topic depends on the focused control.
TEST(Twips, FifteenToAPixelRoundedToTheNearest) {
  EXPECT_EQ(ui::TwipsToPixels(0), 0);
  EXPECT_EQ(ui::TwipsToPixels(7), 0);
  EXPECT_EQ(ui::TwipsToPixels(8), 1);
  EXPECT_EQ(ui::TwipsToPixels(-8), -1);
  EXPECT_EQ(ui::TwipsToPixels(9100), 607);
  EXPECT_EQ(ui::TwipsToPixels(3600), 240);
  // The way back does not restore the original: 9100 twips round to 607 pixels, which are 9105
  // twips.
  EXPECT_EQ(ui::PixelsToTwips(607), 9105);
  // Edges are rounded, so controls that touch in twips touch in pixels.
  const QRect a = ui::ToPixels({100, 0, 950, 10});
  // Both shared edges lie at 1050 twips, pixel 70. QRect::right() is the last pixel inside, 69
  // here, hence the added 1.
  const QRect b = ui::ToPixels({1050, 0, 950, 10});
  EXPECT_EQ(a.right() + 1, b.left());
}

TEST(DialogHelpers, CentreOnScreenRoundsDown) {
  ui::PasswordCheck dialog;
  dialog.show();
  const int width = ui::OuterWidthTwips(dialog);
  const int height = ui::OuterHeightTwips(dialog);
  // An odd width leaves an odd difference to the even screen width, so halving it has to round.
  // The even height divides exactly and needs no correction below.
  ASSERT_EQ(width % 2, 1) << "an odd width shows the rounding";
  ASSERT_EQ(height % 2, 0);
  ui::CentreOnScreen(dialog, {19200, 14400});
  EXPECT_EQ(dialog.frameGeometry().topLeft(),
            QPoint(ui::TwipsToPixels((19200 - width - 1) / 2), ui::TwipsToPixels((14400 - height) / 2)));
  // Integer division truncates toward zero, which for negative values is up. Subtracting 1 from
  // the odd difference first gives the lower result: -725 becomes -726 / 2 = -363, where -725 / 2
  // would be -362.
  ui::CentreOnScreen(dialog, {4000, 1000});  // larger than the screen: down is to the left
  EXPECT_EQ(dialog.frameGeometry().topLeft(),
            QPoint(ui::TwipsToPixels((4000 - width - 1) / 2), ui::TwipsToPixels((1000 - height) / 2)));
}

TEST(DialogHelpers, ReduceSystemMenuKeepsMoveSizeMinimizeAndClose) {
  ui::SaveMailFile save;
  save.show();
  ui::ReduceSystemMenu(save);
  // Qt hides a window when its flags are changed, so the helper has to show it again, but only if
  // it was visible before; the dialog opened next stays hidden.
  EXPECT_TRUE(save.isVisible());
  EXPECT_FALSE(save.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(save.windowFlags() & Qt::WindowContextHelpButtonHint);
  EXPECT_TRUE(save.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(save.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(save.windowFlags() & Qt::WindowSystemMenuHint);

  ui::OpenMailFile open;
  ui::ReduceSystemMenu(open);
  EXPECT_FALSE(open.isVisible());
  EXPECT_FALSE(open.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(open.windowFlags() & Qt::WindowCloseButtonHint);

  // It only takes away: a window without a control box gets none.
  ui::PasswordCheck check;
  ui::ReduceSystemMenu(check);
  EXPECT_FALSE(check.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(check.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(check.windowFlags() & Qt::WindowTitleHint);

  // What the reduced windows refuse when a window manager offers it anyway.
  EXPECT_EQ(ui::RefusedStates(save), Qt::WindowMaximized | Qt::WindowFullScreen);
  EXPECT_EQ(ui::RefusedStates(open), Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
}

TEST(HelpKey, AsksForTheTopicOfTheFocusedControlOrTheForm) {
  ui::SaveMailFile dialog;
  dialog.show();
  // Focus needs an active window; this sets one without waiting for a window manager.
  QApplication::setActiveWindow(&dialog);
  std::vector<int> asked;
  QObject::connect(&dialog, &ui::DesignedDialog::HelpRequested, [&](int context) { asked.push_back(context); });
  dialog.Text1->setFocus();
  QTest::keyClick(dialog.Text1, Qt::Key_F1);
  dialog.CancelButton->setFocus();
  QTest::keyClick(dialog.CancelButton, Qt::Key_F1);
  EXPECT_EQ(asked, (std::vector<int>{131, 131}));

  ui::PasswordCheck check;
  check.show();
  QApplication::setActiveWindow(&check);
  QObject::connect(&check, &ui::DesignedDialog::HelpRequested, [&](int context) { asked.push_back(context); });
  check.PassQuit->setFocus();
  QTest::keyClick(check.PassQuit, Qt::Key_F1);
  check.PassOk->setFocus();
  QTest::keyClick(check.PassOk, Qt::Key_F1);
  // Both dialogs append to the same list, so the first two entries are from SaveMailFile. PassQuit
  // still emits a request, with context 0, and PassOk gives 420.
  EXPECT_EQ(asked, (std::vector<int>{131, 131, 0, 420}));
}

// Every help context a window or menu item names has its topic in the help
// file, with the contexts of the help menu (0, 1) and of the file, print and
// attachment dialogs of other windows (440, 450, 460).
TEST(HelpFile, HasATopicForEveryHelpContextTheWindowsUse) {
  // Contexts that the search below cannot be relied on to find. 0 must be listed here because
  // collect takes it to mean that an object has no context.
  std::set<int> contexts = {0, 1, 10, 110, 440, 450, 460};
  auto collect = [&](const QObject& root) {
    for (const QObject* object : root.findChildren<QObject*>()) {
      if (const int context = ui::HelpContextOf(*object); context != 0) {
        contexts.insert(context);
      }
    }
    // findChildren returns only descendants, so the form's own context is read separately.
    if (const int context = ui::HelpContextOf(root); context != 0) {
      contexts.insert(context);
    }
  };
  testing_support::ScriptedDesktop desktop;
  ui::MasterForm form(desktop);
  collect(form);
  for (const auto& entry : ui_test::AllDialogs()) {
    collect(*entry.make());
  }
  // Guards against a search that finds nothing: these three are not among the starting values, and
  // without them the loop below could pass on those values alone.
  EXPECT_TRUE(contexts.count(131) == 1 && contexts.count(370) == 1 && contexts.count(141) == 1);

  QFile file(QStringLiteral(KESTREL_HELP_FILE));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << KESTREL_HELP_FILE;
  const QString html = QString::fromUtf8(file.readAll());
  for (int context : contexts) {
    // The file is searched as raw text, so an anchor written with other quotes or a further
    // attribute before the bracket would count as missing.
    const QString anchor =
        QStringLiteral("<a name=\"%1\">").arg(QString::fromStdString(platform::qt::HelpAnchor(context)));
    EXPECT_TRUE(html.contains(anchor)) << "no topic for help context " << context;
  }
}

TEST(HelpFile, OpensAtTheTopicOfAContextAndClosesOnQuit) {
  platform::qt::QtDesktop desktop;
  ASSERT_TRUE(desktop.ShowHelp(KESTREL_HELP_FILE, platform::HelpCommand::Context, 400));
  // Stops the test here on null, since the lines below dereference the window.
  ASSERT_NE(desktop.HelpWindow(), nullptr);
  EXPECT_TRUE(desktop.HelpWindow()->isVisible());
  EXPECT_EQ(desktop.HelpWindow()->Browser().source().fragment(), QStringLiteral("context-400"));
  EXPECT_TRUE(desktop.HelpWindow()->Browser().toPlainText().contains(QStringLiteral("Sending")));
  EXPECT_TRUE(desktop.ShowHelp("", platform::HelpCommand::Context, 0));
  EXPECT_TRUE(desktop.HelpWindow()->Browser().toPlainText().contains(QStringLiteral("Using the Help Window")));
  EXPECT_FALSE(desktop.ShowHelp("/nonexistent/Kestrel.HLP", platform::HelpCommand::Contents, 0));
  // Quit gives up the window, and HelpWindow() then returns null, so callers should ask for the
  // pointer each time and not keep it.
  EXPECT_TRUE(desktop.ShowHelp("", platform::HelpCommand::Quit, 0));
  EXPECT_EQ(desktop.HelpWindow(), nullptr);
}

}  // namespace
