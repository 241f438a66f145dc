// The Print command of the mail view and the print call the archives dialog
// makes: the printer choice first, then the page as laid out for the
// message the view shows, with the time of the program's clock.

#include <QAction>

#include <ctime>
#include <string>
#include <vector>

#include "running_program.h"

namespace {

using app_test::RunningProgram;

// 14 March 1996, 15:07 local time.
class FixedClock final : public app::Clock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    std::tm local{};
    local.tm_year = 96;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 15;
    local.tm_min = 7;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
  }
};

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

class PrintingTest : public RunningProgram {
 protected:
  FixedClock clock_;
};

TEST_F(PrintingTest, PrintPrintsTheMailViewWithItsHeaderAndOneLinePerBodyLine) {
  app::MainController& controller = Start();
  controller.SetClock(clock_);
  controller.Form().ShowMailView(
      {ui::MailViewKind::Archive, "[Archive]", "first line\r\n\r\nsecond", "Hello", "ALICE", "03/14/96"});
  controller.Form().Menus().PrintMenu->trigger();

  EXPECT_EQ(desktop_.print_setups(), 1);
  // The setup is told the document's name, a file printer's proposal.
  EXPECT_EQ(desktop_.print_setup_documents, std::vector<std::string>{"Hello"});
  const std::vector<std::string>& printed = desktop_.printed();
  ASSERT_EQ(printed.size(), 9u);
  EXPECT_EQ(printed[0].substr(0, 26), "------ Printed by Kestrel ");
  EXPECT_EQ(printed[0].substr(66), " Page N\xBA 1 ---");
  EXPECT_EQ(printed[1], Padded(std::string(34, ' ') + "Kestrel v0.57"));
  EXPECT_EQ(printed[2], " ");
  EXPECT_EQ(printed[3], Padded("Mail From User: ALICE   Mail Comment: Hello"));
  EXPECT_EQ(printed[4], std::string(59, '-') + " Mar-14-96 15:07 ----");
  EXPECT_EQ(printed[5], " ");
  EXPECT_EQ(printed[6], "     first line");
  EXPECT_EQ(printed[7], "     ");
  EXPECT_EQ(printed[8], "     second");
  EXPECT_TRUE(desktop_.boxes().empty());
}

TEST_F(PrintingTest, ACancelledPrinterChoicePrintsAndShowsNothing) {
  app::MainController& controller = Start();
  controller.Form().ShowMailView({ui::MailViewKind::Untitled, "[Untitled]", "text", "", "", ""});
  desktop_.print_setup_confirms = false;
  controller.Form().Menus().PrintMenu->trigger();
  EXPECT_EQ(desktop_.print_setups(), 1);
  EXPECT_TRUE(desktop_.printed().empty());
  EXPECT_TRUE(desktop_.boxes().empty());
}

TEST_F(PrintingTest, PrintMessagePrintsWhatItIsGivenByteForByte) {
  app::MainController& controller = Start();
  controller.SetClock(clock_);
  // Code page 1252 "café", a line of 75 characters cut after 70.
  const std::string long_line(75, 'x');
  controller.PrintMessage("BOB", "Caf\xE9", "caf\xE9\r\n" + long_line);
  const std::vector<std::string>& printed = desktop_.printed();
  ASSERT_EQ(printed.size(), 9u);
  EXPECT_EQ(printed[3], Padded("Mail From User: BOB   Mail Comment: Caf\xE9"));
  EXPECT_EQ(printed[6], "     caf\xE9");
  EXPECT_EQ(printed[7], "     " + std::string(70, 'x'));
  EXPECT_EQ(printed[8], "     xxxxx");
}

}  // namespace
