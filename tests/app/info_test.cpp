// The Information command's connection window on a server where the user is
// logged in three times, its error box, and the About box.

#include <QAction>
#include <QLabel>
#include <QListWidget>

#include <regex>
#include <string>
#include <vector>

#include "fixture.h"
#include "running_program.h"
#include "ui/conn_form.h"
#include "ui/prog_info.h"

namespace {

namespace fs = std::filesystem;
using app_test::RunningProgram;

std::vector<std::string> Lines(const QListWidget& list) {
  std::vector<std::string> lines;
  for (int row = 0; row < list.count(); ++row) lines.push_back(list.item(row)->text().toStdString());
  return lines;
}

// Changes connection records on the server's disk and looks at each window from inside the
// desktop's dialog callback.
class InfoTest : public RunningProgram {
 protected:
  // Sets the login time the server keeps for a connection.
  void SetLoginTime(int connection, const std::string& time) {
    const fs::path record = server_.server_dir() / "CONN" / std::to_string(connection);
    const std::string text = mail_testing::ReadFile(record);
    // The newlines on both sides tie the pattern to a whole TIME line and are put back with the
    // new value.
    const std::string changed = std::regex_replace(text, std::regex("\nTIME [0-9 ]+\n"), "\nTIME " + time + "\n");
    // Fails when the record has no such line or already holds this time, so a test cannot go on
    // with a time it did not set.
    ASSERT_NE(changed, text);
    mail_testing::WriteFile(record, changed);
  }

  // Runs the command, hands the shown window to `look` and closes it.
  template <typename Form>
  void Show(QAction* command, const char* name, const std::function<void(Form&)>& look) {
    bool shown = false;
    // Registered before the command is triggered, because the window is shown and closed within
    // trigger. The cast to a reference throws if a window of another type comes up. The 0 returned
    // is the dialog's result.
    desktop_.ExpectDialog(name, [&](platform::ModalDialog& dialog) {
      shown = true;
      look(dynamic_cast<Form&>(dialog));
      return 0;
    });
    command->trigger();
    // Without this a command that opened nothing would pass, since the checks in look would not
    // run.
    EXPECT_TRUE(shown);
  }
};

TEST_F(InfoTest, TheConnectionWindowListsEveryLoginOfTheUserInTheServersOrder) {
  // The logins go B, A, C, which puts the program's own workstation between two others. logged_in_
  // is set below because A's login is already made here.
  server_.LoginWorkstation("B", "ALICE");
  server_.CreateWorkstation("A", net::NodeAddress{0x00, 0x00, 0x1B, 0x12, 0x00, 0x56});
  server_.LoginWorkstation("A", "ALICE");
  server_.LoginWorkstation("C", "ALICE");
  // Year, month, day, hour, minute, second and a last number that the list leaves out: 95 3 7 9 5
  // 3 becomes 09:05:03 03/07/95. Year 0 is shown as 00.
  SetLoginTime(1, "95 3 7 9 5 3 2");
  SetLoginTime(2, "99 12 31 23 59 58 5");
  SetLoginTime(3, "0 1 1 0 0 0 6");
  logged_in_ = true;
  app::MainController& controller = Start();

  Show<ui::ConnForm>(controller.Form().Menus().Info, "ConnForm", [&](ui::ConnForm& form) {
    EXPECT_EQ(form.ServerLabel->text(), QStringLiteral("TESTSRV"));
    EXPECT_EQ(form.NetworkLabel->text(), QStringLiteral("BEEF"));
    // Zero bytes of the address 00 00 1B 12 00 56 add no digits, not even the one between 12 and
    // 56.
    EXPECT_EQ(form.NodeLabel->text(), QStringLiteral("1B1256"));
    EXPECT_EQ(form.UserObjectId->text().toStdString(), text::HexId(alice_));
    EXPECT_EQ(form.UserLabel->text(), QStringLiteral("ALICE"));
    EXPECT_EQ(form.HelpLabel->text(), QStringLiteral("\\PUBLIC\\Kestrel.HLP"));
    EXPECT_EQ(Lines(*form.connList), (std::vector<std::string>{
                                         " 1               09:05:03  03/07/95",
                                         " 2               23:59:58  12/31/99",
                                         " 3               00:00:00  01/01/00",
                                     }));
  });
  EXPECT_TRUE(desktop_.boxes().empty());
}

TEST_F(InfoTest, AConnectionTheServerNoLongerKnowsShowsItsBoxAndAnEmptyWindow) {
  app::MainController& controller = Start();
  // Read while the record still exists, as the box has to name this number after the record is
  // gone.
  const int own = client_->GetConnectionNumber();
  fs::remove(server_.server_dir() / "CONN" / std::to_string(own));
  desktop_.ExpectBox(platform::Answer::Ok);
  Show<ui::ConnForm>(controller.Form().Menus().Info, "ConnForm", [&](ui::ConnForm& form) {
    EXPECT_EQ(form.connList->count(), 0);
    EXPECT_NE(form.NodeLabel->text().toStdString(), "1B1256");
  });
  ASSERT_EQ(desktop_.boxes().size(), 1u);
  EXPECT_EQ(desktop_.boxes()[0].box.text, "Unable to get connection number for connection " + std::to_string(own));
  EXPECT_EQ(desktop_.boxes()[0].box.title, "Error");
  EXPECT_EQ(desktop_.boxes()[0].box.buttons, platform::Buttons::Ok);
}

TEST_F(InfoTest, TheAboutBoxNamesTheProgramAndTheWorkstationsFacts) {
  app::MainController& controller = Start();
  Show<ui::ProgInfo>(controller.Form().Menus().About, "ProgInfo", [&](ui::ProgInfo& box) {
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Kestrel"));
    EXPECT_EQ(box.Label1->text(), QStringLiteral("Kestrel v0.57"));
    const QStringList names = box.Info->text().split(QLatin1Char('\n'));
    const QStringList values = box.InfoValues->text().split(QLatin1Char('\n'));
    // Names and values are two labels whose lines pair up by index, so both sizes are checked
    // before a line is read. split keeps empty parts, so the blank value beside the mode counts as
    // a line.
    ASSERT_EQ(names.size(), 3);
    ASSERT_EQ(values.size(), 3);
    // The offscreen session has no display; under X it is the enhanced mode.
    EXPECT_EQ(names[0], qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                            ? QStringLiteral("Standard Mode")
                            : QStringLiteral("386 Enhanced Mode"));
    EXPECT_EQ(names[1], QStringLiteral("Memory:"));
    EXPECT_EQ(names[2], QStringLiteral("Math Co-processor:"));
    EXPECT_EQ(values[0], QString());
    EXPECT_TRUE(std::regex_match(values[1].toStdString(), std::regex("[0-9]+ KB Free"))) << values[1].toStdString();
    EXPECT_TRUE(values[2] == QStringLiteral("Present") || values[2] == QStringLiteral("None"));
  });
}

}  // namespace
