// Every dialog: name, caption, border, outer size, default and cancel
// buttons under Enter and Escape, limits and password masking.

#include <QCheckBox>
#include <QListWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QCloseEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "find.h"
#include "platform/qt/qt_desktop.h"
#include "scripted_desktop.h"
#include "ui/archives_box.h"
#include "ui/mail_file_dialogs.h"
#include "ui/send_to_box.h"
#include "ui/twips.h"
#include "windows.h"

namespace {

// Builds dialogs afresh, mostly through Make, and compares them with their designed values.
// DialogTest runs each of its parameterized tests over the kDialogs rows for frame, keys and
// closing, while the plain tests drive particular dialogs through their own controls. Rows name
// controls by string, and ui_test::Find turns those strings into references or throws. Tests that
// run a dialog modally with ScriptedDesktop must hand their script to ExpectDialog first, because
// Run or RunModal plays it before returning. The real QtDesktop blocks instead, so its test queues
// a timer beforehand.
struct DialogRow {
  const char* name;
  const char* caption;
  ui::TwipsRect outer;
  const char* enter_button;
  const char* escape_button;
  const char* focus;  // where the keys are pressed
  bool control_box;
  bool min_max;
};

// The rectangles are left, top, width and height in twips, fifteen to a pixel: ConnForm's 4356 by
// 4536 becomes 290 by 302 pixels. A row that names one button for both Enter and Escape describes
// a one-button window, and the key test counts its clicks differently.
const DialogRow kDialogs[] = {
    {"ConnForm", "Connection Information", {2688, 1788, 4356, 4536}, "OKButton", "OKButton", "connList", true, false},
    {"PasswordCheck",
     "MailBox Security Manager",
     {1968, 4800, 4728, 1440},
     "PassOk",
     "PassQuit",
     "PasswordField",
     false,
     false},
    {"PasswordChange", "Security Manager", {852, 3144, 6048, 2016}, "PassOk", "PassQuit", "NewPass1", false, false},
    {"SaveMailFile", "Save Mail As", {2628, 1800, 3876, 2676}, "OkButton", "CancelButton", "Text1", true, true},
    {"OpenMailFile", "Open Mail File", {6780, 2976, 4020, 2700}, "OkButton", "CancelButton", "List1", true, false},
    {"ArchivesBox",
     "Read Mail Archives",
     {168, 1620, 8472, 3348},
     "ViewArchiveButton",
     "CancelArchiveButton",
     "List1(1)",
     true,
     false},
    {"SendToBox", "Send Mail To User", {3408, 5868, 4860, 2292}, "Ok", "Cancel", "CheckAck", true, false},
    {"ProgInfo", "About App Name", {2520, 1416, 4356, 4308}, "Command1", "Command1", "Command1", true, false},
};

// googletest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the bytes of the struct instead of the dialog's name.
void PrintTo(const DialogRow& row, std::ostream* os) { *os << row.name; }

// Goes through the table of dialogs and constructs only the one asked for, which the caller then
// owns. An unknown name throws, so a misspelt row fails its test instead of handing back a null
// pointer.
std::unique_ptr<ui::DesignedDialog> Make(const std::string& name) {
  for (const auto& dialog : ui_test::AllDialogs()) {
    if (dialog.name == name) {
      return dialog.make();
    }
  }
  throw std::runtime_error("no dialog " + name);
}

class DialogTest : public ::testing::TestWithParam<DialogRow> {};

TEST_P(DialogTest, FrameCaptionAndOuterSize) {
  const DialogRow& row = GetParam();
  auto dialog = Make(row.name);
  dialog->show();
  EXPECT_EQ(dialog->objectName().toStdString(), row.name);
  EXPECT_EQ(dialog->Name(), row.name);
  EXPECT_EQ(dialog->windowTitle().toStdString(), row.caption);
  // The designed position is that of the outer corner, so it is compared with the frame, while the
  // designed size below is compared with the client area. SendToBox at 3408, 5868 twips belongs at
  // pixel 227, 391.
  EXPECT_EQ(dialog->frameGeometry().topLeft(),
            QPoint(ui::TwipsToPixels(row.outer.left), ui::TwipsToPixels(row.outer.top)));
  // The designed size leaves its controls their margins only inside the
  // client area, so a frame is added outside it (the X11 tests check this
  // under a real window manager).
  EXPECT_EQ(dialog->size(), QSize(ui::TwipsToPixels(row.outer.width), ui::TwipsToPixels(row.outer.height)));
  // Only a lower bound, since the platform decides how wide a frame is and may draw none at all.
  EXPECT_GE(dialog->frameGeometry().width(), dialog->width());
  const Qt::WindowFlags flags = dialog->windowFlags();
  EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), row.control_box);
  EXPECT_EQ(flags.testFlag(Qt::WindowSystemMenuHint), row.control_box);
  EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), row.min_max);
  EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), row.min_max);
}

TEST_P(DialogTest, EnterPressesTheDefaultButtonAndEscapeTheCancelButton) {
  const DialogRow& row = GetParam();
  auto dialog = Make(row.name);
  dialog->show();
  // For a one-button window enter and escape refer to the same object, which the address
  // comparisons below rely on.
  auto& enter = ui_test::Find<QPushButton>(*dialog, QLatin1String(row.enter_button));
  auto& escape = ui_test::Find<QPushButton>(*dialog, QLatin1String(row.escape_button));
  auto& focus = ui_test::Find<QWidget>(*dialog, QLatin1String(row.focus));
  EXPECT_EQ(dialog->EnterButton(), &enter);
  EXPECT_EQ(dialog->EscapeButton(), &escape);
  EXPECT_TRUE(enter.isDefault());

  // Two spies on the same button both record each click, so in a one-button window Enter alone
  // already brings escaped to 1.
  QSignalSpy entered(&enter, &QPushButton::clicked);
  QSignalSpy escaped(&escape, &QPushButton::clicked);
  focus.setFocus();
  // The key goes to the control with the focus, not to the button, so the count shows that the
  // control lets Return through to the dialog's default button.
  QTest::keyClick(&focus, Qt::Key_Return);
  EXPECT_EQ(entered.count(), 1);
  EXPECT_EQ(escaped.count(), &enter == &escape ? 1 : 0);

  dialog->show();  // an information window's one button closed it
  focus.setFocus();
  QTest::keyClick(&focus, Qt::Key_Escape);
  // The spies are not cleared between the keys, so the counts add up: two separate buttons end at
  // one click each, a shared button at two in both spies.
  EXPECT_EQ(escaped.count(), &enter == &escape ? 2 : 1);
  EXPECT_EQ(entered.count(), &enter == &escape ? 2 : 1);
}

// The information windows have one button, and pressing it (with the
// mouse, Enter or Escape) closes them.
TEST(InformationWindows, TheirOneButtonClosesThem) {
  for (const char* name : {"ConnForm", "ProgInfo"}) {
    // Key_unknown is a marker for the round that clicks the button; it is not sent as a key. Each
    // round makes a new dialog because the one before has been closed.
    for (const Qt::Key key : {Qt::Key_unknown, Qt::Key_Return, Qt::Key_Escape}) {
      auto dialog = Make(name);
      dialog->show();
      ASSERT_TRUE(dialog->isVisible()) << name;
      if (key == Qt::Key_unknown) {
        dialog->EnterButton()->click();
      } else {
        QTest::keyClick(dialog->EnterButton(), key);
      }
      EXPECT_FALSE(dialog->isVisible()) << name << " key " << key;
      // Escape has to end in Accepted as well. QDialog's own handling of Escape would reject, so
      // this tells a press of the button from a plain dismissal.
      EXPECT_EQ(dialog->result(), QDialog::Accepted) << name << " key " << key;
    }
  }
}

// A dialog without a control box is left only through its buttons: the
// window system's close (a title-bar button or Alt+F4 that a window manager
// offers anyway) does nothing, so the password prompt cannot be got around.
TEST_P(DialogTest, TheWindowSystemClosesOnlyADialogWithAControlBox) {
  const DialogRow& row = GetParam();
  auto dialog = Make(row.name);
  dialog->show();
  // A widget has a window handle only once its native window exists, which show() brings about.
  // The close event is sent to that handle so that it takes the window system's path, which the
  // dialog can tell from its own close().
  ASSERT_NE(dialog->windowHandle(), nullptr);
  QSignalSpy rejected(dialog.get(), &QDialog::rejected);
  QCloseEvent close;  // as the window manager's close request arrives
  QApplication::sendEvent(dialog->windowHandle(), &close);
  // With a control box the dialog disappears and rejects once; without one it stays visible and
  // emits nothing.
  EXPECT_EQ(dialog->isVisible(), !row.control_box);
  EXPECT_EQ(rejected.count(), row.control_box ? 1 : 0);
  dialog->close();  // the program itself still can
  EXPECT_FALSE(dialog->isVisible());
}

// The row's name becomes the end of the test's name, as in
// EachDialog/DialogTest.FrameCaptionAndOuterSize/ConnForm. googletest accepts only letters, digits
// and underscores there and needs the names to be unique, which binds the names in new rows too.
INSTANTIATE_TEST_SUITE_P(EachDialog, DialogTest, ::testing::ValuesIn(kDialogs),
                         [](const ::testing::TestParamInfo<DialogRow>& row) { return std::string(row.param.name); });

TEST(PasswordBoxes, TakeTwentyCharactersAndShowAnAsteriskForEach) {
  struct Box {
    const char* dialog;
    const char* name;
    int help;
  };
  for (const Box& box : {Box{"PasswordCheck", "PasswordField", 420}, Box{"PasswordChange", "OldPass", 330},
                         Box{"PasswordChange", "NewPass1", 330}, Box{"PasswordChange", "NewPass2", 330}}) {
    SCOPED_TRACE(box.name);
    auto dialog = Make(box.dialog);
    auto& field = ui_test::Find<QLineEdit>(*dialog, QLatin1String(box.name));
    // The phrase has 28 characters, so the last eight are dropped and the text ends inside
    // "battery". The field keeps the real characters; only displayText() is masked.
    QTest::keyClicks(&field, QStringLiteral("correct horse battery staple"));
    EXPECT_EQ(field.text(), QStringLiteral("correct horse batter"));
    EXPECT_EQ(field.displayText(), QString(20, QLatin1Char('*')));
    EXPECT_EQ(field.property("helpContext").toInt(), box.help);
  }
}

TEST(MailFileDialogs, FileNamesAreAtMostTwelveCharactersAndTheTypeIsFixed) {
  for (const char* name : {"SaveMailFile", "OpenMailFile"}) {
    SCOPED_TRACE(name);
    auto dialog = Make(name);
    auto& text = ui_test::Find<QLineEdit>(*dialog, QStringLiteral("Text1"));
    // Thirteen characters are typed and the last is refused, even though that cuts the extension
    // short.
    QTest::keyClicks(&text, QStringLiteral("LONGNAME1.NTS"));
    EXPECT_EQ(text.text(), QStringLiteral("LONGNAME1.NT"));
    auto& type = ui_test::Find<QComboBox>(*dialog, QStringLiteral("Combo1"));
    EXPECT_FALSE(type.isEnabled());
    EXPECT_EQ(type.currentText(), QStringLiteral("Mail Files (*.NTS)"));
  }
  // Uses findChild directly because Find would throw for the missing button, and here its absence
  // is what is expected. The temporary dialog lives until the end of the statement, long enough
  // for the comparison.
  EXPECT_EQ(Make("SaveMailFile")->findChild<QPushButton*>(QStringLiteral("DeleteFileButton")), nullptr);
  EXPECT_EQ(ui_test::Find<QPushButton>(*Make("OpenMailFile"), QStringLiteral("DeleteFileButton")).text(),
            QStringLiteral("&Delete File"));
}

// WCAG's contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
  // Each channel is made linear before weighting. The three weights add up to 1, so black has
  // luminance 0 and white 1.
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour always goes on top, so the order of the arguments does not matter. Equal
  // colours give 1, black and white 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The entry with the focus in the send dialog's list is marked at a contrast
// of at least 3:1 to the list's background, selected or not.
TEST(SendToBox, TheFocusedEntryIsMarkedAtThreeToOneContrast) {
  ui::SendToBox box;
  box.List1->addItems({QStringLiteral("EVERYONE"), QStringLiteral("JSMITH"), QStringLiteral("MJONES")});
  box.show();
  box.activateWindow();
  // Keyboard focus takes effect only in an active window, so the test waits for activation before
  // it asks for the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
  box.List1->setFocus();
  // NoUpdate moves the current entry without selecting it. Otherwise the selection's fill could
  // supply the contrast and hide a focus mark that is too faint.
  box.List1->setCurrentRow(1, QItemSelectionModel::NoUpdate);
  ASSERT_TRUE(box.List1->hasFocus());
  ASSERT_FALSE(box.List1->item(1)->isSelected());
  // The viewport is grabbed and not the whole list, because visualItemRect answers in viewport
  // coordinates.
  const QImage image = box.List1->viewport()->grab().toImage();
  const QRect place = box.List1->visualItemRect(box.List1->item(1));
  const QColor base = box.List1->palette().color(QPalette::Base);
  // The strongest mark along the entry's edge, away from its text.
  double strongest = 0;
  for (int x = place.left(); x <= place.right(); ++x) {
    // Looks at the two outermost pixel rows at the top and bottom of the entry. The maximum is
    // kept, so a dotted line passes as long as its dots are strong enough.
    for (int y : {place.top(), place.top() + 1, place.bottom() - 1, place.bottom()}) {
      strongest = std::max(strongest, Contrast(image.pixelColor(x, y), base));
    }
  }
  EXPECT_GE(strongest, 3.0);
}

// The send dialog lists what it is given and returns what was chosen: OK
// closes it only once its send said yes; Cancel returns nothing.
TEST(SendToBox, RunReturnsTheChoiceOnceTheSendWentOut) {
  testing_support::ScriptedDesktop desktop;
  ui::SendToBox box;
  // The 1 selects BOB beforehand, counting from zero, which is why the first click on Ok sends a
  // single row.
  box.Load({"ALICE", "BOB", "[Grp] SALES"}, 1, "[ No Attachments ]");
  EXPECT_EQ(box.FileSpec->text(), QStringLiteral("[ No Attachments ]"));
  int sends = 0;
  box.send = [&](const ui::SendChoice& choice) {
    ++sends;
    return choice.picked_rows.size() == 2;  // the first try, one row, fails
  };
  // Stands in for the file dialog. Clicking CheckAtt in the script leads here, and the name
  // returned appears in FileSpec.
  box.choose_attachment = [] { return std::optional<std::string>("NOTE.TXT"); };
  desktop.ExpectDialog("SendToBox", [](platform::ModalDialog& dialog) {
    auto& send = dynamic_cast<ui::SendToBox&>(dialog);
    send.Ok->click();  // BOB alone: the send fails, the dialog stays
    EXPECT_NE(send.result(), QDialog::Accepted);
    // Adds row 2 to the selected row 1, so the second send sees two rows and says yes.
    send.List1->item(2)->setSelected(true);
    send.CheckNoti->click();
    send.CheckAtt->click();
    send.Ok->click();
    // This script and the one for the cancelled dialog both return 0, yet one Run yields a choice
    // and the other none: the outcome follows the button pressed, not this number.
    return 0;
  });
  const std::optional<ui::SendChoice> choice = box.Run(desktop);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(choice->picked_rows, (std::vector<std::size_t>{1, 2}));
  EXPECT_FALSE(choice->acknowledgment);
  EXPECT_TRUE(choice->notify);
  EXPECT_TRUE(choice->attach);
  EXPECT_EQ(box.FileSpec->text(), QStringLiteral("NOTE.TXT"));

  ui::SendToBox cancelled;
  cancelled.Load({"ALICE"}, std::nullopt, "[ No Attachments ]");
  desktop.ExpectDialog("SendToBox", [](platform::ModalDialog& dialog) {
    dynamic_cast<ui::SendToBox&>(dialog).Cancel->click();
    return 0;
  });
  EXPECT_FALSE(cancelled.Run(desktop).has_value());
}

// The archives dialog shows the lines it is given and tells which entry the
// user wants read, printed or deleted; nothing while no entry is current.
TEST(ArchivesBox, TellsTheEntryToReadPrintOrDelete) {
  ui::ArchivesBox box;
  std::vector<std::string> asked;
  QObject::connect(&box, &ui::ArchivesBox::ReadRequested,
                   [&](int entry) { asked.push_back("read " + std::to_string(entry)); });
  QObject::connect(&box, &ui::ArchivesBox::PrintRequested,
                   [&](int entry) { asked.push_back("print " + std::to_string(entry)); });
  QObject::connect(&box, &ui::ArchivesBox::DeleteRequested,
                   [&](int entry) { asked.push_back("delete " + std::to_string(entry)); });
  box.ShowEntries({});
  // With an empty list no entry is current, so the click must not emit a request.
  box.ViewArchiveButton->click();
  EXPECT_TRUE(asked.empty());
  box.ShowEntries({"ALICE\tLunch\t03/14/96", "BOB\tMinutes\t03/15/96"});
  EXPECT_EQ(box.List1_1->count(), 2);
  EXPECT_EQ(box.List1_1->currentRow(), 0);
  // Requests number the entries from 1 while list rows count from 0: row 0 is reported as "read
  // 1", row 1 as "print 2".
  box.ViewArchiveButton->click();
  box.List1_1->setCurrentRow(1);
  box.PrintArchiveButton->click();
  QTest::keyClick(box.List1_1, Qt::Key_Delete);
  box.List1_1->setCurrentRow(0);
  // Emits the list's signal itself in place of a simulated double click, so this covers the
  // dialog's connection and not the mouse handling.
  emit box.List1_1->itemDoubleClicked(box.List1_1->item(0));
  EXPECT_EQ(asked, (std::vector<std::string>{"read 1", "print 2", "delete 2", "read 1"}));
}

TEST(SendToBox, OptionsStartUncheckedAndRecipientsAreChosenBySingleClicks) {
  ui::SendToBox box;
  box.show();
  for (const char* name : {"CheckAck", "CheckNoti", "CheckAtt"}) {
    EXPECT_FALSE(ui_test::Find<QCheckBox>(box, QLatin1String(name)).isChecked()) << name;
  }
  EXPECT_FALSE(box.FileSpec->isEnabled());
  EXPECT_TRUE(box.FileSpec->text().isEmpty());
  // Byte C9 has to be decoded to U+00C9 to match. The hex escape ends before the S because S is
  // not a hex digit; a letter from A to F there would be absorbed into it.
  box.SetFileSpec("C:\\R\xc9SUM\xc9.TXT");  // code page 1252
  EXPECT_EQ(box.FileSpec->text(), QStringLiteral("C:\\R\u00c9SUM\u00c9.TXT"));
  box.List1->addItems({QStringLiteral("EVERYONE"), QStringLiteral("JSMITH"), QStringLiteral("MJONES")});
  // Plain clicks without Ctrl must add up: with the usual extended selection the click on row 2
  // would deselect row 0.
  for (int row : {0, 2}) {
    const QRect place = box.List1->visualItemRect(box.List1->item(row));
    QTest::mouseClick(box.List1->viewport(), Qt::LeftButton, {}, place.center());
  }
  EXPECT_EQ(box.List1->selectedItems().size(), 2);
  QTest::keyClick(box.CheckAck, Qt::Key_Space);
  EXPECT_TRUE(box.CheckAck->isChecked());
}

}  // namespace

namespace {

TEST(RunModal, TheQtDesktopRunsTheDialogModally) {
  platform::qt::QtDesktop desktop;
  ui::SendToBox box;
  // Queued before RunModal because that call blocks; the timer fires inside the dialog's event
  // loop. done(7) ends the loop, and its number comes back as RunModal's result.
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(QApplication::activeModalWidget(), &box);
    box.done(7);
  });
  EXPECT_EQ(desktop.RunModal(box), 7);
}

TEST(RunModal, AScriptedDesktopLetsATestActInsideTheDialog) {
  testing_support::ScriptedDesktop desktop;
  ui::SendToBox box;
  box.List1->addItems({QStringLiteral("EVERYONE"), QStringLiteral("JSMITH")});
  desktop.ExpectDialog("SendToBox", [](platform::ModalDialog& dialog) {
    auto& send = dynamic_cast<ui::SendToBox&>(dialog);
    send.CheckAck->setChecked(true);
    send.List1->item(1)->setSelected(true);
    send.Ok->click();
    // With the scripted desktop the script's return value is what RunModal returns.
    return 1;
  });
  EXPECT_EQ(desktop.RunModal(box), 1);
  EXPECT_TRUE(box.CheckAck->isChecked());
  EXPECT_EQ(box.List1->selectedItems().size(), 1);
  // Shows that the script was used up, so no expected dialog is left waiting.
  EXPECT_TRUE(desktop.Exhausted());
}

}  // namespace
