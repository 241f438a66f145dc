// The archives dialog on BOB's real mailbox: its lines, View (and the
// double click), Delete (and the Delete key) with the question, Print,
// Cancel, and the main window's counts when it closes.

#include <QAction>
#include <QKeyEvent>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <cerrno>

#include "mail/archives.h"
#include "posix/fault.h"
#include "window_fixture.h"
#include "store/record_file.h"
#include "ui/archives_box.h"

namespace reading_test {
namespace {

// Runs the dialog from within: the script is queued under the dialog's name first, then the menu
// action opens the dialog and the script acts on it. By the time OpenArchives returns the script
// must have been used up, so tests can look at the main window next.
class ArchivesTest : public ReadingWindowTest {
 protected:
  // Opens the dialog from the menu; `act` runs inside it.
  void OpenArchives(Program& program, std::function<void(ui::ArchivesBox&)> act) {
    program.desktop.ExpectDialog("ArchivesBox", [act = std::move(act)](platform::ModalDialog& dialog) {
      act(As<ui::ArchivesBox>(dialog));
      return 0;
    });
    // A failed ASSERT leaves this helper but not the test that called it, which runs on.
    ASSERT_TRUE(program.menus().ReadArchivesMenu->isEnabled());
    program.menus().ReadArchivesMenu->trigger();
    EXPECT_TRUE(program.desktop.Exhausted());
  }
};

// Follows one round trip: View closes the dialog and puts the message in the main window, closing
// that message opens the dialog again, and Cancel there ends the round with no message shown.
TEST_F(ArchivesTest, TheListShowsEveryEntryInItsColumnsAndViewShowsTheChosenOne) {
  Archive({"Alpha", "Beta", "Gamma", "Delta"});
  auto bob = Start();
  EXPECT_EQ(bob->MailerInfo(), QStringLiteral(" 0 Mail Messages Waiting.\n  4 Archived Mail Messages."));
  OpenArchives(*bob, [&](ui::ArchivesBox& box) {
    QListWidget& list = *box.List1_1;
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_FALSE(bob->desktop.busy());
    for (int row = 0; row < list.count(); ++row) {
      // A line is sender, subject and date, parted by TABs; the blanks that pad the first two
      // columns stay in the pieces.
      const QStringList columns = list.item(row)->text().split(QLatin1Char('\t'));
      ASSERT_EQ(columns.size(), 3);
      const std::string sender = ui::ToCp1252(columns[0]);
      const std::string subject = ui::ToCp1252(columns[1]);
      EXPECT_EQ(text::Trim(sender), "ALICE");
      // Padded to the column and by no more than one blank.
      EXPECT_GE(box.DisplayWidthTwips(sender), mail::kSenderColumnTwips);
      // One character less must fall short of the column, which shows that padding stopped at the
      // first blank to reach it.
      EXPECT_LT(box.DisplayWidthTwips(sender.substr(0, sender.size() - 1)), mail::kSenderColumnTwips);
      EXPECT_GE(box.DisplayWidthTwips(subject), mail::kSubjectColumnTwips);
      EXPECT_LT(box.DisplayWidthTwips(subject.substr(0, subject.size() - 1)), mail::kSubjectColumnTwips);
      EXPECT_FALSE(columns[2].isEmpty());
    }
    // Only the first five characters are compared, as padding follows the subject.
    EXPECT_EQ(ui::ToCp1252(list.item(2)->text().split(QLatin1Char('\t'))[1]).substr(0, 5), "Gamma");
    list.setCurrentRow(2);
    box.ViewArchiveButton->click();
  });
  ASSERT_TRUE(bob->form().MailViewShows());
  // While an archived message shows, this marker stands in place of a file name; it is empty again
  // once the last message is closed.
  EXPECT_EQ(bob->c().Session()->reading.CurrentMailFile, "[Archive]");
  const ui::MasterFormControls& c = bob->controls();
  EXPECT_EQ(c.MailCommentField->text(), QStringLiteral("Gamma"));
  EXPECT_EQ(c.Text1->toPlainText(), QStringLiteral("Body of Gamma"));
  EXPECT_EQ(c.MailFromField->text(), QStringLiteral("ALICE"));
  EXPECT_EQ(c.RecipientField->currentText(), QStringLiteral("BOB"));

  // Closing the archived message brings the dialog back; a double click
  // views as the button does.
  bob->desktop.ExpectDialog("ArchivesBox", [](platform::ModalDialog& dialog) {
    QListWidget& list = *As<ui::ArchivesBox>(dialog).List1_1;
    // Emitting the signal by hand selects nothing, so the row is chosen first, as a real double
    // click would do.
    list.setCurrentRow(1);
    emit list.itemDoubleClicked(list.item(1));
    return 0;
  });
  c.CloseEditButton->click();
  // Beta is on show by now. This script waits for the dialog that closing Beta will bring back, so
  // it must be queued before the second click on the close button.
  bob->desktop.ExpectDialog("ArchivesBox", [](platform::ModalDialog& dialog) {
    As<ui::ArchivesBox>(dialog).CancelArchiveButton->click();
    return 0;
  });
  EXPECT_EQ(c.MailCommentField->text(), QStringLiteral("Beta"));
  c.CloseEditButton->click();
  EXPECT_TRUE(bob->desktop.Exhausted());
  EXPECT_FALSE(bob->form().MailViewShows());
  EXPECT_EQ(bob->c().Session()->reading.CurrentMailFile, "");
  bob->c().EndWithoutQuestion();
}

// Answers are queued before the action that asks: No must keep the entry, Yes must remove it.
TEST_F(ArchivesTest, DeleteAsksFirstAndDeletingTheLastEntryLeavesZeroArchived) {
  Archive({"Only"});
  auto bob = Start();
  OpenArchives(*bob, [&](ui::ArchivesBox& box) {
    QListWidget& list = *box.List1_1;
    bob->desktop.ExpectBox(Answer::No);
    box.DeleteArchiveButton->click();
    EXPECT_EQ(list.count(), 1);
    // The Delete key asks the same question.
    bob->desktop.ExpectBox(Answer::Yes);
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(list.count(), 0);
    // With nothing selected, nothing happens.
    box.DeleteArchiveButton->click();
    box.ViewArchiveButton->click();
    box.PrintArchiveButton->click();
    box.CancelArchiveButton->click();
  });
  const auto& boxes = bob->desktop.boxes();
  // Two questions for three attempts: Delete on the emptied list asked nothing.
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& shown : boxes) {
    EXPECT_EQ(shown.box.text, "Delete Archived Mail Message ");
    EXPECT_EQ(shown.box.title, "Warning");
    EXPECT_EQ(shown.box.buttons, platform::Buttons::YesNo);
    EXPECT_EQ(shown.box.icon, platform::Icon::Exclamation);
    // The second of Yes and No, so the default answer keeps the entry.
    EXPECT_EQ(shown.box.default_button, 2);
  }
  EXPECT_FALSE(bob->form().MailViewShows());
  EXPECT_EQ(bob->MailerInfo(), QStringLiteral(" 0 Mail Messages Waiting.\n  0 Archived Mail Messages."));
  // With the last entry gone there is nothing to open, so the menu item is disabled as well.
  EXPECT_FALSE(bob->menus().ReadArchivesMenu->isEnabled());
  bob->c().EndWithoutQuestion();
  EXPECT_EQ(Archived(), Strings{});
}

// The compacted mailbox is in place but its directory sync failed: the
// entry is gone from the list, and the box says it was deleted.
TEST_F(ArchivesTest, ADeleteWhoseLastSyncFailsSaysTheEntryIsDeleted) {
  Archive({"First", "Second"});
  auto bob = Start();
  OpenArchives(*bob, [&](ui::ArchivesBox& box) {
    box.List1_1->setCurrentRow(0);
    bob->desktop.ExpectBox(Answer::Yes);
    // The first answer is for the question, this one for the report that follows the failed sync.
    bob->desktop.ExpectBox(Answer::Ok);
    int fsyncs = 0;
    // The counter moves on for Fsync alone, as && skips it for other operations. The first sync
    // passes, the second gets EIO, and later ones would pass again.
    const posix::ScopedFault fail([&](posix::Op op) { return op == posix::Op::Fsync && ++fsyncs == 2 ? EIO : 0; });
    box.DeleteArchiveButton->click();
    EXPECT_EQ(box.List1_1->count(), 1);
    box.CancelArchiveButton->click();
  });
  const auto& boxes = bob->desktop.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].box.text,
            std::string(mail::kArchiveNotDurableText) + "fsync of the directory: Input/output error");
  EXPECT_EQ(boxes[1].box.icon, platform::Icon::Exclamation);
  bob->c().EndWithoutQuestion();
  // The mailbox itself agrees with the message: despite the error, "First" is gone.
  EXPECT_EQ(Archived(), Strings{"Second"});
}

// The second row is chosen, so printing the first entry by default would fail the test.
TEST_F(ArchivesTest, PrintPrintsTheSelectedEntryAndKeepsTheDialogOpen) {
  Archive({"First", "Minutes"});
  auto bob = Start();
  OpenArchives(*bob, [&](ui::ArchivesBox& box) {
    box.List1_1->setCurrentRow(1);
    box.PrintArchiveButton->click();
    box.CancelArchiveButton->click();
  });
  const Strings& printed = bob->desktop.printed();
  // Looks for the text inside any printed line, so margins or neighbouring text do not matter.
  const auto holds = [&](const std::string& part) {
    return std::any_of(printed.begin(), printed.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(holds("Mail Comment: Minutes"));
  EXPECT_TRUE(holds("Body of Minutes"));
  EXPECT_FALSE(holds("Body of First"));
  // Cancel shows nothing.
  EXPECT_FALSE(bob->form().MailViewShows());
  EXPECT_EQ(bob->c().Session()->reading.CurrentMailFile, "");
  bob->c().EndWithoutQuestion();
}

TEST_F(ArchivesTest, AMailboxOfAnotherOwnerOpensAnEmptyList) {
  Archive({"Kept"});
  auto bob = Start();
  // Start-up refuses another owner's mailbox; here it changes while open.
  {
    // The inner block ends the use of this file before the dialog reads the mailbox.
    store::RecordFile file = store::RecordFile::Open(BobMailbox(), store::OpenMode::ReadWrite);
    store::MailboxHeader header;
    ASSERT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    // Record 1 is read, changed and written back, so just the owner differs: Bob's mailbox now
    // carries Alice's id.
    header.SetOwnerId(static_cast<std::int32_t>(alice_));
    ASSERT_EQ(file.WriteRecord(1, header.bytes), store::IoStatus::Ok);
  }
  // Queued before the dialog opens, since the refusal is shown while the list is being filled.
  bob->desktop.ExpectBox(Answer::Ok);
  OpenArchives(*bob, [&](ui::ArchivesBox& box) {
    EXPECT_EQ(box.List1_1->count(), 0);
    EXPECT_FALSE(bob->desktop.busy());
    // With no line to view, the click must neither show a message nor raise a second box, as
    // checked below.
    box.ViewArchiveButton->click();
  });
  ASSERT_EQ(bob->desktop.boxes().size(), 1u);
  EXPECT_EQ(bob->desktop.boxes()[0].box.text, "Wrong MailBox Header ID");
  EXPECT_EQ(bob->desktop.boxes()[0].box.title, "MailBox Security Manager.");
  EXPECT_EQ(bob->desktop.boxes()[0].box.icon, platform::Icon::Stop);
  EXPECT_FALSE(bob->form().MailViewShows());
  bob->c().EndWithoutQuestion();
}

// The padding alone, on a width function with known letters.
TEST(ArchiveLine, PadsEachColumnUntilItReachesItsWidth) {
  // Every character counts 100, so widths can be worked out by hand.
  const mail::DisplayWidth width = [](std::string_view text) { return static_cast<int>(text.size()) * 100; };
  // "ABC" is 300 wide and 1500 takes 15 characters, hence 12 blanks.
  EXPECT_EQ(mail::PadToWidth("ABC", 1500, width), "ABC" + std::string(12, ' '));
  EXPECT_EQ(mail::PadToWidth(std::string(20, 'X'), 1500, width), std::string(20, 'X'));  // never cut
  // One blank gives 100, still short of 150; the second gives 200 and ends the padding.
  EXPECT_EQ(mail::PadToWidth("", 150, width), "  ");
  const mail::DisplayWidth blind = [](std::string_view) { return 0; };
  EXPECT_EQ(mail::PadToWidth("A", 3, blind).size(), 4u);  // a width that never grows still ends
  store::EntryLine entry{2, "BOB", "Hi", "01-02-1996 10:11:12"};
  // The sender is filled to 15 characters, or 1500, and "Hi" with 36 blanks to 38, or 3800. This
  // fits a sender column above 1400 and up to 1500, and a subject column above 3700 and up to
  // 3800; changing either width beyond that changes the expected line. The date is last and gets
  // no padding.
  EXPECT_EQ(mail::ArchiveLine(entry, width),
            "BOB" + std::string(12, ' ') + "\tHi" + std::string(36, ' ') + "\t01-02-1996 10:11:12");
}

}  // namespace
}  // namespace reading_test
