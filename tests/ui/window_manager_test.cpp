// The windows under a real window manager (run by their own test under
// Xvfb and openbox): the compact view is 240 by 100 pixels outside, frame
// included; the mail view keeps its designed outer size; a dialog's client
// area holds its controls with the design's margins; nothing lies outside
// the client area it belongs to.

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.frameGeometry().size() == mail_view; }, kDeadlineMs))
      << Describe(form);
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

}  // namespace
