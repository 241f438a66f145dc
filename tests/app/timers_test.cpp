// The mail-check tick against the check interval, the blinking of the
// minimised window's icon, and the companion program: its watch and the
// Network Printers command.

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "running_program.h"

namespace {

using app_test::RunningProgram;
using platform::Answer;

class TimersTest : public RunningProgram {
 protected:
  bool Counted() { return controller_->Form().Controls().MailerInfo->text().startsWith(QStringLiteral(" 1 ")); }
};

TEST_F(TimersTest, TheFirstCheckAfterTenMinutesComesAtTheTenthTick) {
  app::MainController& controller = Start();
  controller.Form().Menus().MinuteMenu[3]->trigger();
  WriteIncoming(0);
  for (int tick = 1; tick <= 9; ++tick) {
    Tick(controller.MailCheckTimer());
    ASSERT_FALSE(Counted()) << "counted at tick " << tick;
  }
  Tick(controller.MailCheckTimer());
  EXPECT_TRUE(Counted());
  // Counted again ten ticks later, not sooner.
  WriteIncoming(1);
  for (int tick = 1; tick <= 9; ++tick) Tick(controller.MailCheckTimer());
  EXPECT_TRUE(Counted());
  Tick(controller.MailCheckTimer());
  EXPECT_TRUE(controller.Form().Controls().MailerInfo->text().startsWith(QStringLiteral(" 2 ")));
}

TEST_F(TimersTest, ChangingTheIntervalFromTenToOneChecksAtTheNextTick) {
  app::MainController& controller = Start();
  const ui::MenuTree& m = controller.Form().Menus();
  m.MinuteMenu[3]->trigger();
  for (int tick = 1; tick <= 4; ++tick) Tick(controller.MailCheckTimer());
  WriteIncoming(0);
  m.MinuteMenu[1]->trigger();
  EXPECT_FALSE(Counted());  // the new interval waits for the tick
  Tick(controller.MailCheckTimer());
  EXPECT_TRUE(Counted());
}

TEST_F(TimersTest, MinimisedWithMailWaitingTheCheckStopsAndTheIconBlinks) {
  app::MainController& controller = Start();
  ui::MasterForm& form = controller.Form();
  form.showMinimized();
  QTRY_VERIFY(form.isMinimized());
  QTest::qWait(100);  // the window's change handled

  // Nothing waits: the check goes on and nothing blinks.
  Tick(controller.MailCheckTimer());
  EXPECT_TRUE(controller.MailCheckTimer().isActive());
  EXPECT_FALSE(controller.BlinkTimer().isActive());

  WriteIncoming(0);
  WriteIncoming(1);
  Tick(controller.MailCheckTimer());
  EXPECT_FALSE(controller.MailCheckTimer().isActive());
  ASSERT_TRUE(controller.BlinkTimer().isActive());
  EXPECT_EQ(controller.BlinkTimer().interval(), 500);

  // The blank icon first, then the mail icon, and so on.
  const QImage mail = form.Controls().Mail->pixmap().toImage();
  const QSize size = mail.size();
  auto icon = [&] { return form.windowIcon().pixmap(size).toImage().convertToFormat(mail.format()); };
  auto blank = [&](const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) != 0) return false;
      }
    }
    return true;
  };
  for (int tick = 1; tick <= 4; ++tick) {
    SCOPED_TRACE(tick);
    Tick(controller.BlinkTimer());
    const QImage shown = icon();
    if (tick % 2 == 1) {
      EXPECT_TRUE(blank(shown));
    } else {
      EXPECT_EQ(shown, mail);
    }
  }
}

TEST_F(TimersTest, NetworkPrintersAppearsForGoodOnceTheCompanionProgramIsSeen) {
  app::MainController& controller = Start();
  QAction* printers = controller.Form().Menus().NetPrnMenu;
  Tick(controller.MailCheckTimer());
  EXPECT_FALSE(printers->isVisible());
  desktop_.window_titles = {"Corvane Linkward"};  // not the title watched for
  Tick(controller.MailCheckTimer());
  EXPECT_FALSE(printers->isVisible());
  desktop_.window_titles = {"Linkward"};
  Tick(controller.MailCheckTimer());
  EXPECT_TRUE(printers->isVisible());
  desktop_.window_titles.clear();
  Tick(controller.MailCheckTimer());
  EXPECT_TRUE(printers->isVisible());
}

TEST_F(TimersTest, NetworkPrintersRaisesTheCompanionOrOffersItsRestart) {
  app::MainController& controller = Start();
  QAction* printers = controller.Form().Menus().NetPrnMenu;

  desktop_.window_titles = {"Linkward", "Corvane Linkward"};
  printers->trigger();
  EXPECT_EQ(desktop_.raised_windows(), std::vector<std::string>{"Corvane Linkward"});
  EXPECT_TRUE(desktop_.boxes().empty());
  EXPECT_TRUE(desktop_.started_programs().empty());

  // Gone: the question, and Cancel starts nothing.
  desktop_.window_titles.clear();
  desktop_.ExpectBox(Answer::Cancel);
  printers->trigger();
  ASSERT_EQ(desktop_.boxes().size(), 1u);
  const platform::MessageBoxSpec& box = desktop_.boxes()[0].box;
  EXPECT_EQ(box.text, "Linkward has been terminated !\r\n\r\nKestrel will attempt a restart.");
  EXPECT_EQ(box.title, "Corvane Kestrel");
  EXPECT_EQ(box.buttons, platform::Buttons::OkCancel);
  EXPECT_EQ(box.icon, platform::Icon::Information);
  EXPECT_TRUE(desktop_.started_programs().empty());

  // OK starts it; a program that cannot be started shows nothing more, and
  // the next click asks again.
  desktop_.program_starts = false;
  desktop_.ExpectBox(Answer::Ok);
  printers->trigger();
  EXPECT_EQ(desktop_.started_programs(), std::vector<std::string>{"Linkwd /QZ"});
  EXPECT_EQ(desktop_.boxes().size(), 2u);
  desktop_.ExpectBox(Answer::Cancel);
  printers->trigger();
  EXPECT_EQ(desktop_.boxes().size(), 3u);
  EXPECT_EQ(desktop_.raised_windows().size(), 1u);
}

}  // namespace
