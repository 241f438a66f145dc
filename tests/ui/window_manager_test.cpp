// The windows under a real window manager (run by their own test under
// Xvfb and openbox): the compact view is 240 by 100 pixels outside, frame
// included; the mail view keeps its designed outer size; a dialog's client
// area holds its controls with the design's margins; nothing lies outside
// the client area it belongs to; each window keeps only its designed
// buttons, whatever the window manager offers.

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/qt/help_window.h"
#include "platform/qt/notifications.h"
#include "platform/qt/qt_desktop.h"
#include "scripted_desktop.h"
#include "ui/form_builder.h"
#include "ui/master_form.h"
#include "ui/twips.h"
#include "windows.h"

namespace {

constexpr int kDeadlineMs = 5000;

QSize Pixels(int width_twips, int height_twips) {
  return {ui::TwipsToPixels(width_twips), ui::TwipsToPixels(height_twips)};
}

// Shown, framed by the window manager (a title bar above the client area),
// and at the size `settled` asks for.
template <class Settled>
bool ShowFramed(QWidget& window, Settled settled) {
  window.show();
  return QTest::qWaitForWindowExposed(&window, kDeadlineMs) &&
         QTest::qWaitFor([&] { return ui::FrameMargins(window).top() > 0 && settled(); }, kDeadlineMs);
}

std::string Describe(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  return window.objectName().toStdString() + ": outer " + std::to_string(outer.width()) + "x" +
         std::to_string(outer.height()) + ", client " + std::to_string(inner.width()) + "x" +
         std::to_string(inner.height());
}

// Every shown control of the design lies inside the window's client area.
std::vector<std::string> OutsideTheClientArea(const QWidget& window) {
  std::vector<std::string> out;
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->property(ui::kTabIndexProperty).isValid() || !control->isVisibleTo(&window)) {
      continue;
    }
    const QRect place(control->mapTo(&window, QPoint(0, 0)), control->size());
    if (!window.rect().contains(place)) {
      out.push_back(control->objectName().toStdString() + " at " + std::to_string(place.left()) + "," +
                    std::to_string(place.top()) + " " + std::to_string(place.width()) + "x" +
                    std::to_string(place.height()));
    }
  }
  return out;
}

// A property of a window as xprop prints it, without its name: "0x3, 0x26".
QString WindowProperty(const QWidget& window, const char* property) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-notype"), QStringLiteral("-id"),
                                        QString::number(window.winId()), QLatin1String(property)});
  if (!xprop.waitForFinished(kDeadlineMs) || xprop.exitCode() != 0) return {};
  const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  const qsizetype equals = line.indexOf(QLatin1Char('='));
  return equals < 0 ? QString() : line.mid(equals + 1).trimmed();
}

std::set<std::string> Atoms(const QWidget& window, const char* property) {
  std::set<std::string> atoms;
  for (const QString& atom : WindowProperty(window, property).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    atoms.insert(atom.trimmed().toStdString());
  }
  return atoms;
}

// The functions the window asks for in _MOTIF_WM_HINTS; all of them when it
// names none.
constexpr unsigned kMwmFunctionsFlag = 1, kMwmAll = 1, kMwmMinimize = 8, kMwmMaximize = 16, kMwmClose = 32;
unsigned MotifFunctions(const QWidget& window) {
  const QStringList fields = WindowProperty(window, "_MOTIF_WM_HINTS").split(QLatin1Char(','));
  if (fields.size() < 2) return ~0U;
  const unsigned flags = fields[0].trimmed().toUInt(nullptr, 0);
  const unsigned functions = fields[1].trimmed().toUInt(nullptr, 0);
  return (flags & kMwmFunctionsFlag) == 0 || (functions & kMwmAll) != 0 ? ~0U : functions;
}

bool Hidden(const QWidget& window) { return Atoms(window, "_NET_WM_STATE").count("_NET_WM_STATE_HIDDEN") > 0; }

class WindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under an X display";
  }
};

TEST_F(WindowManager, TheCompactViewIs240By100PixelsOutside) {
  testing_support::ScriptedDesktop desktop;
  desktop.screen = {19200, 14400};
  ui::MasterForm form(desktop);
  form.JustifyHelpMenu();
  form.SetSavedPosition(1500, 3000);
  form.PlaceCompactView();
  const QSize compact = Pixels(ui::kCompactWidth, ui::kCompactHeight);
  ASSERT_EQ(compact, QSize(240, 100));
  ASSERT_TRUE(ShowFramed(form, [&] { return form.frameGeometry().size() == compact; })) << Describe(form);
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(100, 200));

  // The two lines of the status text show whole in what is left of it.
  QLabel& info = *form.Controls().MailerInfo;
  info.setText(QStringLiteral(" 99 Mail Messages Waiting.\r\n 1234 Archived Mail Messages."));
  const QFontMetrics metrics(info.font());
  const QPoint at = info.mapTo(&form, QPoint(0, 0));
  EXPECT_LE(at.y() + 2 * metrics.lineSpacing(), form.height()) << Describe(form);
  EXPECT_LE(at.x() + metrics.horizontalAdvance(QStringLiteral(" 1234 Archived Mail Messages.")), form.width());

  // The mail view and back: the designed outer sizes, with the frame known.
  form.ShowMailView({ui::MailViewKind::Reading, "[NewMail]", "Body", "Lunch", "JSMITH", "07-03-1995 09:05"});
  const QSize mail_view = Pixels(ui::kMailViewWidth, ui::kMailViewHeight);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.frameGeometry().size() == mail_view; }, kDeadlineMs)) << Describe(form);
  EXPECT_TRUE(form.MailViewShows());
  for (const std::string& outside : OutsideTheClientArea(form)) {
    ADD_FAILURE() << "mail view: " << outside;
  }
  form.CloseMessageView();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.frameGeometry() == QRect(QPoint(100, 200), compact); }, kDeadlineMs))
      << Describe(form);
}

// The designed height of a dialog leaves no room for a title bar: its client
// area keeps the designed size, where the controls have the margins the
// design gives them, and the frame comes outside it.
TEST_F(WindowManager, EveryDialogHoldsItsControlsWithTheirMargins) {
  for (const auto& entry : ui_test::AllDialogs()) {
    auto dialog = entry.make();
    ui_test::FillSampleTexts(*dialog);
    const QSize designed = Pixels(dialog->Designed().width, dialog->Designed().height);
    ASSERT_TRUE(ShowFramed(*dialog, [&] { return dialog->size() == designed; })) << Describe(*dialog);
    const QMargins frame = ui::FrameMargins(*dialog);
    EXPECT_EQ(dialog->frameGeometry().size(),
              designed + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()))
        << Describe(*dialog);
    for (const std::string& outside : OutsideTheClientArea(*dialog)) {
      ADD_FAILURE() << entry.name << ": " << outside;
    }
    dialog->hide();
  }
}

// Every dialog offers only the buttons of its design: a close button with
// a control box, minimise only on the save dialog, maximise nowhere (the
// system menu is reduced where the program reduces it). Where the window
// manager offers more anyway, the dialog undoes what it did.
TEST_F(WindowManager, EveryWindowKeepsOnlyItsDesignedButtons) {
  const std::set<std::string> reduced = {"ArchivesBox", "OpenMailFile", "SaveMailFile"};
  const std::set<std::string> without_control_box = {"PasswordCheck", "PasswordChange"};
  for (const auto& entry : ui_test::AllDialogs()) {
    SCOPED_TRACE(entry.name);
    auto dialog = entry.make();
    ui_test::FillSampleTexts(*dialog);
    if (reduced.count(entry.name) > 0) ui::ReduceSystemMenu(*dialog);
    const bool sizable = entry.name == "SaveMailFile";
    const QSize designed = Pixels(dialog->Designed().width, dialog->Designed().height);
    ASSERT_TRUE(ShowFramed(*dialog, [&] { return sizable || dialog->size() == designed; })) << Describe(*dialog);
    const QSize shown = dialog->size();

    const unsigned functions = MotifFunctions(*dialog);
    EXPECT_EQ((functions & kMwmClose) != 0, without_control_box.count(entry.name) == 0);
    EXPECT_EQ((functions & kMwmMinimize) != 0, sizable);
    EXPECT_EQ(functions & kMwmMaximize, 0U);
    const std::set<std::string> allowed = Atoms(*dialog, "_NET_WM_ALLOWED_ACTIONS");
    ASSERT_TRUE(allowed.count("_NET_WM_ACTION_MOVE") > 0) << "the window manager named no actions";
    if (!sizable) {
      EXPECT_EQ(allowed.count("_NET_WM_ACTION_MAXIMIZE_HORZ") + allowed.count("_NET_WM_ACTION_MAXIMIZE_VERT"), 0U);
      EXPECT_EQ(allowed.count("_NET_WM_ACTION_RESIZE"), 0U);
    }

    // Maximised and full screen through the window manager: back as it was.
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
      dialog->setWindowState(state);
      QTest::qWait(300);
      EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->windowState() == Qt::WindowNoState && dialog->size() == shown; },
                                  kDeadlineMs))
          << state << ": " << Describe(*dialog);
    }
    // Minimised: only the save dialog stays so.
    dialog->setWindowState(Qt::WindowMinimized);
    if (sizable) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return Hidden(*dialog); }, kDeadlineMs));
      dialog->setWindowState(Qt::WindowNoState);
    } else {
      QTest::qWait(300);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Hidden(*dialog) && !dialog->isMinimized(); }, kDeadlineMs));
    dialog->hide();
  }

  // The main window: minimise and close, no maximise.
  testing_support::ScriptedDesktop desktop;
  desktop.screen = {19200, 14400};
  ui::MasterForm form(desktop);
  form.PlaceCompactView();
  const QSize compact = Pixels(ui::kCompactWidth, ui::kCompactHeight);
  ASSERT_TRUE(ShowFramed(form, [&] { return form.frameGeometry().size() == compact; })) << Describe(form);
  const unsigned functions = MotifFunctions(form);
  EXPECT_NE(functions & kMwmClose, 0U);
  EXPECT_NE(functions & kMwmMinimize, 0U);
  EXPECT_EQ(functions & kMwmMaximize, 0U);
  const std::set<std::string> allowed = Atoms(form, "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_EQ(allowed.count("_NET_WM_ACTION_MAXIMIZE_HORZ") + allowed.count("_NET_WM_ACTION_MAXIMIZE_VERT"), 0U);
  EXPECT_EQ(allowed.count("_NET_WM_ACTION_MINIMIZE"), 1U);
}

}  // namespace

// The messages window of our own closes by Escape, Enter and its button's
// mnemonic, typed as real keys.
TEST_F(WindowManager, TheMessagesWindowClosesOnEscapeEnterAndAltC) {
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (xdotool.isEmpty()) GTEST_SKIP() << "needs xdotool";
  platform::qt::NoticeWindow window;
  for (const char* key : {"Escape", "Return", "alt+c"}) {
    SCOPED_TRACE(key);
    window.Append(QStringLiteral("Message from server TESTSRV"), QStringLiteral("Lunch"));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kDeadlineMs));
    QTest::qWait(300);
    QProcess tool;
    tool.start(xdotool, {QStringLiteral("key"), QLatin1String(key)});
    ASSERT_TRUE(tool.waitForFinished(kDeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, kDeadlineMs)) << "still open";
  }
}

// The help window first shows beside the window it was asked from, framed,
// not over it.
TEST_F(WindowManager, TheHelpWindowOpensBesideTheMainWindow) {
  testing_support::ScriptedDesktop scripted;
  ui::MasterForm form(scripted);
  form.PlaceCompactView();
  ui::MoveOuter(form, 3000, 2010);
  ASSERT_TRUE(ShowFramed(form, [] { return true; }));
  platform::qt::QtDesktop desktop(&form);
  ASSERT_TRUE(desktop.ShowHelp(KESTREL_HELP_FILE, platform::HelpCommand::Context, 10));
  QWidget& help = *desktop.HelpWindow();
  ASSERT_TRUE(ShowFramed(help, [] { return true; }));
  QTest::qWait(300);
  EXPECT_FALSE(help.frameGeometry().intersects(form.frameGeometry()))
      << Describe(help) << " at " << help.frameGeometry().x() << "," << help.frameGeometry().y() << " over "
      << Describe(form) << " at " << form.frameGeometry().x() << "," << form.frameGeometry().y();
  EXPECT_LE(std::abs(help.frameGeometry().left() - form.frameGeometry().right() - 1), 2);
  EXPECT_EQ(help.frameGeometry().top(), form.frameGeometry().top());
}

// A box of the desktop, shown and framed: `inspect` sees it before its
// default button answers it.
void WhenTheBoxIsFramed(const platform::MessageBoxSpec& spec, const std::function<void(QMessageBox&)>& inspect) {
  platform::qt::QtDesktop desktop;
  bool seen = false;
  QTimer answer;
  answer.setInterval(50);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || ui::FrameMargins(*box).top() == 0) return;
    answer.stop();
    QTest::qWait(200);
    seen = true;
    inspect(*box);
    box->defaultButton()->click();
  });
  answer.start();
  desktop.MessageBox(spec);
  EXPECT_TRUE(seen);
}

// A box with a short text is still wide enough for the window manager to
// show its whole title (openbox: "sans" bold 8 point, an icon and three
// buttons beside the title).
TEST_F(WindowManager, AMessageBoxIsWideEnoughForItsTitle) {
  QFont title_font(QStringLiteral("sans"), 8, QFont::Bold);
  const QString title = QStringLiteral("MailBox Security Manager");
  const int needed = QFontMetrics(title_font).horizontalAdvance(title) + 4 * 20 + 16;
  WhenTheBoxIsFramed(
      {"Duplicate Passwords Do Not Match", "MailBox Security Manager", platform::Buttons::Ok, platform::Icon::None},
      [&](QMessageBox& box) { EXPECT_GE(box.frameGeometry().width(), needed); });
}

// Each line of a box's text is one line on the screen (the /CLEAR question).
TEST_F(WindowManager, AMessageBoxKeepsEachLineOfItsTextWhole) {
  const std::string question =
      "WARNING You have started Kestrel with the /CLEAR option.\r\n"
      "This will delete all of your existing Archived Mail & New Mail messages.\r\n\r\n"
      "Are You Sure   Y/N ?";
  WhenTheBoxIsFramed({question, "DELETE MAILBOX", platform::Buttons::YesNo, platform::Icon::Exclamation, 2},
                     [](QMessageBox& box) {
                       auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                       ASSERT_NE(label, nullptr);
                       const QFontMetrics metrics(label->font());
                       const QString longest = QStringLiteral(
                           "This will delete all of your existing Archived Mail & New Mail messages.");
                       EXPECT_GE(label->contentsRect().width(), metrics.horizontalAdvance(longest))
                           << "the line wraps in a label " << label->width() << " pixels wide";
                       EXPECT_LE(label->height(), 5 * metrics.lineSpacing()) << "more lines than the text has";
                     });
}
