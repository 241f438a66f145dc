// The reading pass in the real window: Read New Mail and the status label's
// double click, the mail view of each message, Next and Reply with the keep
// prompt, the attachment, the acknowledgment, and the archiving at the end;
// and the window's states (compact, mail view, minimised with and without
// mail, the topmost rule).

#include <QAction>
#include <QTimer>
#include <QWindow>

#include <cerrno>

#include "posix/fault.h"
#include "window_fixture.h"
#include "store/record_file.h"
#include "ui/icons.h"
#include "ui/widgets.h"

namespace reading_test {
namespace {

// Plays whole sessions through the program's own widgets. Each test puts messages into numbered
// slots, and sometimes entries into the archive, then starts the program, triggers its menus and
// buttons, and compares the form, the boxes raised and the files left behind. Answers to boxes are
// queued before the click that raises them, in the order the boxes come, because the click returns
// only when they are answered. A pass asks about a message on leaving it, and the archiving waits
// for the end of the pass, so slots and archive are compared after the last click.
class ReadingTest : public ReadingWindowTest {};

// The text of the question Next raises, compared character for character, the three blanks before
// the question mark included. Reply asks in other words and leaves the comment out.
std::string KeepText(const std::string& comment) { return "Keep / Archive this message: " + comment + "   ? Y/N"; }

TEST_F(ReadingTest, APassShowsEachMessageKeepsTheChosenOnesAndEmptiesTheSlots) {
  Put(0, Incoming("First").Body("Line one\r\nLine two"));
  Put(1, Incoming("Second"));
  Put(2, Incoming("Third"));
  auto bob = Start();
  ASSERT_TRUE(bob->menus().ReadMailMenu->isEnabled());

  bob->menus().ReadMailMenu->trigger();
  const ui::MasterFormControls& c = bob->controls();
  ASSERT_TRUE(bob->form().MailViewShows());
  EXPECT_EQ(bob->c().Session()->reading.CurrentMailFile, "[NewMail]");
  EXPECT_EQ(c.MailFromField->text(), QStringLiteral("ALICE"));
  EXPECT_EQ(c.MailCommentField->text(), QStringLiteral("First"));
  // The body went in with "\r\n", but the text widget gives back a single "\n" for the line break.
  EXPECT_EQ(c.Text1->toPlainText(), QStringLiteral("Line one\nLine two"));
  ASSERT_EQ(c.RecipientField->count(), 1);
  EXPECT_EQ(c.RecipientField->currentText(), QStringLiteral("BOB"));
  EXPECT_FALSE(c.DateStampField->text().isEmpty());
  EXPECT_TRUE(c.NextMailButton->isVisible());
  EXPECT_TRUE(c.ReplyMailButton->isVisible());
  EXPECT_FALSE(c.ExtractFileButton->isVisible());
  // Pending events are handled first, so the help context is read once the change of view has
  // taken effect.
  Settle();
  EXPECT_EQ(bob->form().WindowHelpContext(), ui::kMailViewHelpContext);
  // The mail check rests while a message is on view and has to run again once the compact view is
  // back, as checked after the pass.
  EXPECT_FALSE(bob->c().MailCheckTimer().isActive());

  // Three messages take three clicks, since each click asks about the message being left. The
  // third also ends the pass. Yes, No, Yes keeps First and Third, which gives the 2 archived
  // messages in the status text below.
  for (const Answer keep : {Answer::Yes, Answer::No, Answer::Yes}) {
    bob->desktop.ExpectBox(keep);
    c.NextMailButton->click();
  }
  Settle();
  const auto& boxes = bob->desktop.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].box.text, KeepText("First"));
  EXPECT_EQ(boxes[1].box.text, KeepText("Second"));
  EXPECT_EQ(boxes[2].box.title, "Keep Mail Message ?");
  EXPECT_EQ(boxes[2].box.buttons, platform::Buttons::YesNo);
  EXPECT_EQ(boxes[2].box.icon, platform::Icon::Question);

  // Back in the compact view, the counts refreshed from the mailbox.
  EXPECT_FALSE(bob->form().MailViewShows());
  EXPECT_FALSE(c.Text1->isVisible());
  EXPECT_EQ(bob->MailerInfo(), QStringLiteral(" 0 Mail Messages Waiting.\n  2 Archived Mail Messages."));
  EXPECT_FALSE(bob->menus().ReadMailMenu->isEnabled());
  EXPECT_TRUE(bob->menus().ReadArchivesMenu->isEnabled());
  EXPECT_EQ(bob->form().WindowHelpContext(), ui::kCompactHelpContext);
  EXPECT_TRUE(bob->c().MailCheckTimer().isActive());
  EXPECT_EQ(Slots(BobDir()), Strings{});
  // Slots and status are compared while the program still runs, the archive's entries only after
  // it has ended.
  bob->c().EndWithoutQuestion();
  EXPECT_EQ(Archived(), (Strings{"First", "Third"}));
}

TEST_F(ReadingTest, APassReadsPastAMissingSlot) {
  Put(0, Incoming("Zero"));
  Put(1, Incoming("One"));
  Put(3, Incoming("Three"));
  auto bob = Start();
  // The count goes by the files present, not by the highest slot: slots 0, 1 and 3 make 3
  // messages, and the gap at 2 neither ends the pass nor counts.
  EXPECT_EQ(bob->MailerInfo(), QStringLiteral(" 3 Mail Messages Waiting.\n  0 Archived Mail Messages."));
  bob->menus().ReadMailMenu->trigger();
  bob->desktop.ExpectBox(Answer::No);
  bob->controls().NextMailButton->click();
  EXPECT_EQ(bob->controls().MailCommentField->text(), QStringLiteral("One"));
  bob->desktop.ExpectBox(Answer::No);
  bob->controls().NextMailButton->click();
  EXPECT_EQ(bob->controls().MailCommentField->text(), QStringLiteral("Three"));
  bob->desktop.ExpectBox(Answer::No);
  bob->controls().NextMailButton->click();
  EXPECT_FALSE(bob->form().MailViewShows());
  // Every answer was No, yet the slots are empty: a declined message is deleted, not left waiting.
  EXPECT_EQ(Slots(BobDir()), Strings{});
  EXPECT_EQ(bob->MailerInfo(), QStringLiteral(" 0 Mail Messages Waiting.\n  0 Archived Mail Messages."));
  EXPECT_TRUE(bob->desktop.Exhausted());
  bob->c().EndWithoutQuestion();
}

TEST_F(ReadingTest, DamagedAndForeignFilesAreAnnouncedAndDeletedAtTheEnd) {
  WriteFile(SlotPath(0), "");
  // A readable message in BOB's slot that carries ALICE's id as its recipient, so it is refused
  // for its address and not for its length.
  Put(1, Incoming("For Alice").To(text::HexId8(alice_) + " "));
  auto bob = Start();
  // Both answers are queued before the menu is triggered, because that one call goes through both
  // files. Neither can be shown, so the pass ends inside it without a click on Next. The titles
  // come in slot order: the empty file, then the foreign one.
  bob->desktop.ExpectBox(Answer::Ok);
  bob->desktop.ExpectBox(Answer::Ok);
  bob->menus().ReadMailMenu->trigger();
  EXPECT_EQ(BoxTitles(bob->desktop), (Strings{"DATA CORRUPTION (Byte Length Incorrect)", "MailBox Security Manager."}));
  EXPECT_FALSE(bob->form().MailViewShows());
  EXPECT_EQ(Slots(BobDir()), Strings{});
  EXPECT_EQ(bob->MailerInfo(), QStringLiteral(" 0 Mail Messages Waiting.\n  0 Archived Mail Messages."));
  bob->c().EndWithoutQuestion();
}

TEST_F(ReadingTest, WithTwoHundredThirtyNineEntriesOnlyTheFirstMessageCanBeKept) {
  // Room is counted by messages passed, not by messages kept. With 239 entries the first would
  // make 240 and is still offered; the second would make 241 and is not, although the first was
  // declined.
  Archive(Strings(239, "Old"));
  Put(0, Incoming("Fits"));
  Put(1, Incoming("Overflows"));
  auto bob = Start();
  bob->menus().ReadMailMenu->trigger();
  bob->desktop.ExpectBox(Answer::No);  // not kept, yet the second still does not fit
  bob->controls().NextMailButton->click();
  // The second message brings a plain notice with only an Ok button in place of the Yes/No
  // question.
  bob->desktop.ExpectBox(Answer::Ok);
  bob->controls().NextMailButton->click();
  ASSERT_EQ(bob->desktop.boxes().size(), 2u);
  EXPECT_EQ(bob->desktop.boxes()[0].box.text, KeepText("Fits"));
  EXPECT_EQ(bob->desktop.boxes()[1].box.title, "Kestrel Warrning !");
  EXPECT_EQ(bob->desktop.boxes()[1].box.buttons, platform::Buttons::Ok);
  // The message that did not fit is deleted with the other, and the archive stays at 239.
  EXPECT_EQ(Slots(BobDir()), Strings{});
  bob->c().EndWithoutQuestion();
  EXPECT_EQ(Archived().size(), 239u);
}

TEST_F(ReadingTest, ARequestedAcknowledgmentArrivesInTheSendersDirectory) {
  Put(0, Incoming("Budget").Ack());
  auto bob = Start();
  bob->menus().ReadMailMenu->trigger();
  ASSERT_TRUE(bob->form().MailViewShows());
  // The view still shows the message read, not the acknowledgment.
  EXPECT_EQ(bob->controls().MailCommentField->text(), QStringLiteral("Budget"));
  // The acknowledgment is written as soon as the message is shown, before Next is clicked, and
  // takes slot 0 of ALICE's empty directory.
  ASSERT_EQ(Slots(AliceDir()), Strings{"MAIL00.IN"});
  store::CurrentMessage ack;
  const store::ReadMailResult read = store::ReadMailFile(ack, AliceDir() / "MAIL00.IN", text::HexId(alice_));
  ASSERT_TRUE(read.loaded());
  EXPECT_EQ(text::Trim(ack.header.Comment()), "Mail Acknowledgment");
  EXPECT_EQ(text::Trim(ack.header.SenderName()), "BOB");
  EXPECT_NE(ack.text.find("BOB Has read your Mail message about.... "), std::string::npos);
  EXPECT_NE(ack.text.find("Budget"), std::string::npos);
  // The lowest bit must be clear: an acknowledgment that asked for one itself would make the two
  // programs answer each other without end.
  EXPECT_EQ(ack.header.AckRequested() & 1, 0);

  // ALICE's own program, running beside BOB's, reads it as ordinary mail.
  auto alice = Start("A");
  ASSERT_TRUE(alice->menus().ReadMailMenu->isEnabled());
  alice->menus().ReadMailMenu->trigger();
  EXPECT_EQ(alice->controls().MailCommentField->text(), QStringLiteral("Mail Acknowledgment"));
  EXPECT_EQ(alice->controls().MailFromField->text(), QStringLiteral("BOB"));
  EXPECT_TRUE(
      alice->controls().Text1->toPlainText().startsWith(QStringLiteral("BOB Has read your Mail message about")));
  alice->desktop.ExpectBox(Answer::No);
  alice->controls().NextMailButton->click();
  EXPECT_EQ(Slots(AliceDir()), Strings{});
  EXPECT_TRUE(alice->desktop.Exhausted());
  alice->c().EndWithoutQuestion();
  bob->c().EndWithoutQuestion();
}

TEST_F(ReadingTest, ExtractionWritesExactlyTheAttachmentOverALargerFile) {
  // No block size above one byte divides both 640 and 641, so an attachment rounded up to whole
  // blocks would fail in at least one round. Each round uses slot 0 again and relies on the round
  // before having emptied it.
  for (const std::size_t length : {std::size_t{640}, std::size_t{641}}) {
    SCOPED_TRACE(length);
    std::string bytes(length, '\0');
    // The letters repeat every 26 bytes (byte 25 is 'z', byte 26 is 'a' again), so bytes written
    // at a wrong offset would show in the comparison.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    Put(0, Incoming("Report").Attach(bytes));
    const fs::path target = server_.root() / "SAVED.DAT";
    // The old file is longer than either attachment. If it were not cut down on saving, the 'z'
    // bytes from offset 640 or 641 on would remain behind the new content.
    WriteFile(target, std::string(5000, 'z'));

    auto bob = Start();
    bob->desktop.ExpectBox(Answer::Ok);  // the attachment notice
    bob->menus().ReadMailMenu->trigger();
    ASSERT_EQ(bob->desktop.boxes().size(), 1u);
    EXPECT_EQ(bob->desktop.boxes()[0].box.title, "Attachment Name ATTACH.DAT");
    QPushButton& extract = *bob->controls().ExtractFileButton;
    EXPECT_TRUE(extract.isVisible());

    // After a cancelled dialog the button must stay, so that saving can be tried again; it goes
    // away only once the file is written.
    bob->desktop.file_dialog_answers.push_back(std::nullopt);  // cancelled: nothing happens
    extract.click();
    EXPECT_TRUE(extract.isVisible());
    bob->desktop.file_dialog_answers.push_back(target.string());
    extract.click();
    EXPECT_FALSE(extract.isVisible());
    EXPECT_EQ(ReadFile(target), bytes);

    bob->desktop.ExpectBox(Answer::No);
    bob->controls().NextMailButton->click();
    EXPECT_TRUE(bob->desktop.Exhausted());
    bob->c().EndWithoutQuestion();
  }
}

TEST_F(ReadingTest, AFullDiskWhileArchivingKeepsTheIncomingFiles) {
  Put(0, Incoming("Precious"));
  Put(1, Incoming("Unwanted"));
  auto bob = Start();
  bob->menus().ReadMailMenu->trigger();
  bob->desktop.ExpectBox(Answer::Yes);
  bob->controls().NextMailButton->click();
  // The last click needs two answers: the question about Unwanted, then the error box that follows
  // when the archiving fails.
  bob->desktop.ExpectBox(Answer::No);
  bob->desktop.ExpectBox(Answer::Ok);  // which messages stay waiting
  {
    // Only writes fail; the 0 lets the other operations through, so the declined message can still
    // be deleted. The fault covers just the click that ends the pass and is lifted at the closing
    // brace, before the program is ended.
    posix::ScopedFault full([](posix::Op op) { return op == posix::Op::Write ? ENOSPC : 0; });
    bob->controls().NextMailButton->click();
  }
  ASSERT_EQ(bob->desktop.boxes().size(), 3u);
  EXPECT_EQ(bob->desktop.boxes()[2].box.title, "Archive Error !");
  EXPECT_NE(bob->desktop.boxes()[2].box.text.find("MAIL00.IN"), std::string::npos);
  // Precious was to be kept but could not be stored, so its file stays and is counted as waiting
  // again. Unwanted was declined and is gone all the same.
  EXPECT_EQ(Slots(BobDir()), Strings{"MAIL00.IN"});
  EXPECT_EQ(bob->MailerInfo(), QStringLiteral(" 1 Mail Messages Waiting.\n  0 Archived Mail Messages."));
  bob->c().EndWithoutQuestion();
}

TEST_F(ReadingTest, AReplyAsksTheReplyQuestionAndItsCloseShowsTheNextMessage) {
  Put(0, Incoming("Lunch?"));
  Put(1, Incoming("After"));
  auto bob = Start();
  bob->menus().ReadMailMenu->trigger();
  // Reply settles the fate of the message before the reply opens, so closing the reply moves on
  // without asking about it again.
  bob->desktop.ExpectBox(Answer::Yes);
  bob->controls().ReplyMailButton->click();
  EXPECT_EQ(bob->desktop.boxes().back().box.text, "Keep / Archive This Mail Message ? Y/N");
  const ui::MasterFormControls& c = bob->controls();
  EXPECT_EQ(bob->c().Session()->reading.CurrentMailFile, "[Reply]");
  EXPECT_EQ(c.MailCommentField->text(), QStringLiteral("Lunch?"));
  EXPECT_TRUE(c.Text1->toPlainText().isEmpty());
  EXPECT_TRUE(c.SendMailButton->isVisible());
  EXPECT_FALSE(c.NextMailButton->isVisible());

  // Abandoning the reply goes on with the pass.
  c.CloseEditButton->click();
  EXPECT_EQ(bob->c().Session()->reading.CurrentMailFile, "[NewMail]");
  EXPECT_EQ(c.MailCommentField->text(), QStringLiteral("After"));
  bob->desktop.ExpectBox(Answer::No);
  c.NextMailButton->click();
  EXPECT_FALSE(bob->form().MailViewShows());
  bob->c().EndWithoutQuestion();
  // The Yes given at Reply held through the abandoned reply until the end of the pass; After was
  // declined.
  EXPECT_EQ(Archived(), Strings{"Lunch?"});
}

TEST_F(ReadingTest, TheStatusLabelsDoubleClickReadsMailElseOpensTheArchives) {
  auto bob = Start();
  emit bob->form().MailerInfoDoubleClicked();  // nothing waiting, nothing archived: nothing
  EXPECT_FALSE(bob->form().MailViewShows());
  bob->c().EndWithoutQuestion();

  Archive({"Kept"});
  auto again = Start();
  // The handler closes the archives dialog at once. That the queue is then empty shows that the
  // dialog really opened.
  again->desktop.ExpectDialog("ArchivesBox", [](platform::ModalDialog&) { return 0; });
  emit again->form().MailerInfoDoubleClicked();
  EXPECT_TRUE(again->desktop.Exhausted());
  again->c().EndWithoutQuestion();

  // The archive still holds Kept from the step before, so this also shows that waiting mail goes
  // before the archives.
  Put(0, Incoming("Waiting"));
  auto third = Start();
  emit third->form().MailerInfoDoubleClicked();
  EXPECT_EQ(third->controls().MailCommentField->text(), QStringLiteral("Waiting"));
  third->c().EndWithoutQuestion();
}

TEST_F(ReadingTest, AnOldFormatArchiveStopsTheProgramWithoutChangingAFile) {
  Archive({"Kept"});
  {
    // The block closes the mailbox before the program starts. Only the version in the header,
    // record 1, is changed; the entry itself stays as it was archived.
    store::RecordFile file = store::RecordFile::Open(BobMailbox(), store::OpenMode::ReadWrite);
    store::MailboxHeader header;
    ASSERT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    header.SetMailboxVersion(40);
    ASSERT_EQ(file.WriteRecord(1, header.bytes), store::IoStatus::Ok);
  }
  Put(0, Incoming("Kept too"));
  // Taken after the version was changed, so the comparison at the end covers only what the program
  // does.
  const std::string before = ReadFile(BobMailbox());
  auto bob = Start();
  bob->menus().ReadMailMenu->trigger();
  // The pass runs as usual up to the question. The halt comes only when the kept message is to be
  // archived, so the incoming file must still be there afterwards.
  bob->desktop.ExpectBox(Answer::Yes);
  bob->desktop.ExpectBox(Answer::Ok);
  bob->controls().NextMailButton->click();
  EXPECT_EQ(bob->desktop.boxes().back().box.title, "Halt !");
  EXPECT_TRUE(bob->Ended());
  EXPECT_FALSE(bob->form().isVisible());
  EXPECT_EQ(ReadFile(BobMailbox()), before);
  EXPECT_EQ(Slots(BobDir()), Strings{"MAIL00.IN"});
}

// --- The window's states ---------------------------------------------------

QImage IconImage(const QWidget& window) { return window.windowIcon().pixmap(32, 32).toImage(); }

TEST_F(ReadingTest, MinimisedTheWindowShowsWhetherMailWaitsAndRestoringStopsTheBlink) {
  auto bob = Start();
  ui::MasterForm& form = bob->form();
  QTimer& timer2 = bob->c().BlinkTimer();
  EXPECT_EQ(timer2.objectName(), QStringLiteral("Timer2"));
  EXPECT_EQ(timer2.interval(), 500);
  EXPECT_EQ(form.WindowHelpContext(), ui::kCompactHelpContext);

  form.showMinimized();
  Settle();
  EXPECT_EQ(form.WindowHelpContext(), ui::kMinimisedHelpContext);
  EXPECT_EQ(IconImage(form), ui::icons::NoMailPicture().toImage());
  // Without mail the check goes on while minimised, so that new mail is noticed. With mail
  // waiting, as below, it stops and the blink timer runs in its place.
  EXPECT_TRUE(bob->c().MailCheckTimer().isActive());
  EXPECT_FALSE(timer2.isActive());
  form.showNormal();
  Settle();

  // Mail arrives; the sound only when asked for.
  Put(0, Incoming("New"));
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound);
    // Triggering toggles the option, so it is done only when the state differs; the test does not
    // depend on how the option starts out.
    if (bob->menus().PlayWavMenu->isChecked() != sound) bob->menus().PlayWavMenu->trigger();
    const std::size_t sounds = bob->desktop.sounds().size();
    form.showMinimized();
    Settle();
    EXPECT_EQ(IconImage(form), ui::icons::MailPicture().toImage());
    EXPECT_FALSE(bob->c().MailCheckTimer().isActive());
    EXPECT_TRUE(timer2.isActive());
    // The count must grow exactly when the option is on: the comparison gives false in the first
    // round and true in the second.
    EXPECT_EQ(bob->desktop.sounds().size() > sounds, sound);
    form.showNormal();
    Settle();
    EXPECT_FALSE(timer2.isActive());
    EXPECT_TRUE(bob->c().MailCheckTimer().isActive());
    EXPECT_EQ(form.WindowHelpContext(), ui::kCompactHelpContext);
    // Equal cache keys mean the window has the application's own icon back, whichever picture the
    // blink showed last.
    EXPECT_EQ(form.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
  }
  bob->c().EndWithoutQuestion();
}

TEST_F(ReadingTest, StayOnTopHoldsOnlyWhileMinimised) {
  auto bob = Start();
  ui::MasterForm& form = bob->form();
  // Fetches the window handle on each call instead of keeping it, so the flags read are those of
  // the current native window even if a change of flags replaced it.
  const auto topmost = [&] { return form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint); };
  form.showMinimized();
  Settle();
  EXPECT_FALSE(topmost());
  form.showNormal();
  Settle();
  bob->menus().OnTopMenu->trigger();
  EXPECT_FALSE(topmost());  // nothing happens until the next minimise
  form.showMinimized();
  Settle();
  EXPECT_TRUE(topmost());
  form.showNormal();
  Settle();
  EXPECT_FALSE(topmost());
  bob->c().EndWithoutQuestion();
}

}  // namespace
}  // namespace reading_test
