// The option items and the check interval in the menus, the Edit menu's
// enabling and its four commands on the body, and the items that are never
// offered.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <array>

#include "fixture.h"
#include "running_program.h"
#include "ui/widgets.h"

namespace {

using app_test::RunningProgram;

class OptionsTest : public RunningProgram {
 protected:
  // The mail view with `text` in the body, its characters from `from` to
  // `to` selected and the focus on the comment field.
  QPlainTextEdit& ShowBody(ui::MailViewKind kind, const std::string& text, int from, int to) {
    ui::MasterForm& form = controller_->Form();
    form.ShowMailView({kind, "[Untitled]", text, "Hello", "ALICE", ""});
    QPlainTextEdit& body = *form.Controls().Text1;
    // textCursor returns a copy, so the selection takes effect only through setTextCursor. When
    // from equals to there is a caret and no selection.
    QTextCursor cursor = body.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    body.setTextCursor(cursor);
    // With the focus away from the body, a command that followed the focus would act on the wrong
    // field and be caught.
    form.Controls().MailCommentField->setFocus();
    return body;
  }
  // Sends the signal that opening the menu sends. The items are enabled or disabled in answer to
  // it, so it has to follow a change of the selection.
  void OpenEditMenu() { emit controller_->Form().Menus().EditMenu->aboutToShow(); }
  // The items are 0 Cut, 1 Copy, 2 Paste and 3 Delete.
  QAction* Edit(int item) { return controller_->Form().Menus().EditItem[static_cast<std::size_t>(item)]; }
};

TEST_F(OptionsTest, EachOptionItemTogglesItsOwnCheckMarkOnly) {
  app::MainController& controller = Start();
  const ui::MenuTree& m = controller.Form().Menus();
  const std::array<QAction*, 4> options = {m.ConfExitMenu, m.PlayWavMenu, m.StartMinMenu, m.OnTopMenu};
  for (QAction* chosen : options) {
    SCOPED_TRACE(chosen->objectName().toStdString());
    // Marks are compared with their state before the trigger, so the test does not depend on the
    // defaults.
    std::array<bool, 4> before{};
    for (std::size_t i = 0; i < options.size(); ++i) before[i] = options[i]->isChecked();
    chosen->trigger();
    for (std::size_t i = 0; i < options.size(); ++i) {
      EXPECT_EQ(options[i]->isChecked(), options[i] == chosen ? !before[i] : before[i]);
    }
    chosen->trigger();
    for (std::size_t i = 0; i < options.size(); ++i) EXPECT_EQ(options[i]->isChecked(), before[i]);
  }
  // Toggled options are what the settings keep.
  m.PlayWavMenu->trigger();
  m.OnTopMenu->trigger();
  controller.EndWithoutQuestion();
  const std::string ini = mail_testing::ReadFile(settings::SettingsFile(server_.Workstation("A")));
  EXPECT_NE(ini.find("PlayWaveFiles=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("StayOnTop=1"), std::string::npos) << ini;
  // The exit question was toggled twice in the loop and is off again; an option that is off is
  // still written, as 0.
  EXPECT_NE(ini.find("ExitConfirmation=0"), std::string::npos) << ini;
}

TEST_F(OptionsTest, ExactlyOneIntervalItemIsCheckedAfterEachChoice) {
  app::MainController& controller = Start();
  const ui::MenuTree& m = controller.Form().Menus();
  // Indexed by menu item: items 1, 2 and 3 stand for 1, 5 and 10 minutes. Entry 0 only fills the
  // place before the first item.
  const int minutes[] = {0, 1, 5, 10};
  // The doubled 2 and 3 choose an item that is already checked, which a plain checkable action
  // would uncheck.
  for (int chosen : {3, 1, 2, 2, 3, 3, 1}) {
    SCOPED_TRACE(chosen);
    m.MinuteMenu[static_cast<std::size_t>(chosen)]->trigger();
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(m.MinuteMenu[static_cast<std::size_t>(i)]->isChecked(), i == chosen);
    EXPECT_EQ(controller.Session()->options.CheckMailMinutes, minutes[chosen]);
  }
}

TEST_F(OptionsTest, OpeningTheEditMenuEnablesCutCopyAndDeleteOnlyWithASelection) {
  Start();
  // From 3 to 3 is only a caret. Paste needs no selection and stays enabled.
  ShowBody(ui::MailViewKind::Untitled, "first line\r\nsecond", 3, 3);
  OpenEditMenu();
  EXPECT_FALSE(Edit(0)->isEnabled());
  EXPECT_FALSE(Edit(1)->isEnabled());
  EXPECT_TRUE(Edit(2)->isEnabled());
  EXPECT_FALSE(Edit(3)->isEnabled());

  // One selected character is enough to enable the other three.
  ShowBody(ui::MailViewKind::Untitled, "first line\r\nsecond", 3, 4);
  OpenEditMenu();
  for (int item = 0; item < 4; ++item) EXPECT_TRUE(Edit(item)->isEnabled()) << item;
}

TEST_F(OptionsTest, TheEditCommandsWorkOnTheBodyWhereverTheFocusIs) {
  Start();
  QClipboard& clipboard = *QApplication::clipboard();
  // Positions 6 to 10 hold "line". The text comes with a carriage return and line feed, but the
  // body reads back with a single newline.
  QPlainTextEdit& body = ShowBody(ui::MailViewKind::Archive, "first line\r\nsecond", 6, 10);

  Edit(0)->trigger();  // Cut "line"
  EXPECT_EQ(clipboard.text(), QStringLiteral("line"));
  EXPECT_EQ(body.toPlainText(), QStringLiteral("first \nsecond"));
  EXPECT_EQ(controller_->Form().Controls().MailCommentField->text(), QStringLiteral("Hello"));

  // The cut left the caret at 6, just before the line break, so pasting there restores the line.
  Edit(2)->trigger();  // Paste at the caret
  EXPECT_EQ(body.toPlainText(), QStringLiteral("first line\nsecond"));

  QTextCursor cursor = body.textCursor();
  cursor.setPosition(0);
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  body.setTextCursor(cursor);
  Edit(1)->trigger();  // Copy "first"
  EXPECT_EQ(clipboard.text(), QStringLiteral("first"));
  EXPECT_EQ(body.toPlainText(), QStringLiteral("first line\nsecond"));

  // The five characters just copied are still selected; a paste that inserted without replacing
  // would give "firstfirst line".
  Edit(2)->trigger();  // Paste over the selection: the same text
  EXPECT_EQ(body.toPlainText(), QStringLiteral("first line\nsecond"));
  cursor.setPosition(0);
  cursor.setPosition(6, QTextCursor::KeepAnchor);
  body.setTextCursor(cursor);
  Edit(3)->trigger();  // Delete "first "
  EXPECT_EQ(body.toPlainText(), QStringLiteral("line\nsecond"));
  EXPECT_EQ(clipboard.text(), QStringLiteral("first"));  // Delete leaves the clipboard alone
}

TEST_F(OptionsTest, AReceivedMessageCanBeCopiedButNeverChanged) {
  Start();
  QClipboard& clipboard = *QApplication::clipboard();
  // A text that differs from the body makes a paste that got through show up there.
  clipboard.setText(QStringLiteral("pasted"));
  QPlainTextEdit& body = ShowBody(ui::MailViewKind::Reading, "received text", 0, 8);
  for (int item : {0, 2, 3}) {
    SCOPED_TRACE(item);
    Edit(item)->trigger();
    EXPECT_EQ(body.toPlainText(), QStringLiteral("received text"));
  }
  Edit(1)->trigger();
  EXPECT_EQ(clipboard.text(), QStringLiteral("received"));
}

TEST_F(OptionsTest, TheItemsNeverOfferedStayHiddenAndDisabled) {
  app::MainController& controller = Start();
  const ui::MenuTree& m = controller.Form().Menus();
  // Run after the start, with the mail view open, and once it is closed and two timer ticks have
  // passed, so a menu update at one of these points that offers an item is caught.
  auto never_offered = [&] {
    for (QAction* item : {m.EncryptMenu, m.ToolBarMenu, m.TestMenu}) {
      EXPECT_FALSE(item->isVisible()) << item->objectName().toStdString();
      EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    }
  };
  never_offered();
  ShowBody(ui::MailViewKind::Untitled, "text", 0, 0);
  never_offered();
  controller.Form().CloseMessageView();
  for (int tick = 0; tick < 2; ++tick) Tick(controller.MailCheckTimer());
  never_offered();
}

}  // namespace
