/*
 * Exercises how waiting mail is loaded, shown, kept or dropped, and how an attachment is saved to
 * disk. A test plants files under slot names in BOB's directory, starts a pass, and queues the
 * answer to each message box before the call that raises it. Answers given during a pass take
 * effect at its end, when kept messages are appended to the archive mailbox and the files that
 * were read are deleted. The checks therefore compare three things: the LoadResult, the boxes
 * recorded by the scripted desktop, and what is left in the directory and the mailbox. Both
 * fixtures share one Reading across calls, so a second pass in a test also shows that starting a
 * pass clears the earlier one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <tuple>

#include "text/hex_id.h"
#include "mail/reading.h"
#include "posix/fault.h"
#include "reading_fixture.h"
#include "store/date_stamp.h"
#include "store/record_file.h"

namespace mail {
namespace {

using mail_testing::Incoming;
using mail_testing::ReadFile;
using mail_testing::WriteFile;
using platform::Answer;
using Strings = std::vector<std::string>;

class ReadingPassTest : public mail_testing::ReadingFixture {
 protected:
  // Appends one and the same message `entries` times to the open mailbox. The filler file lies in
  // the server root, not in BOB's directory, so a pass never meets it as incoming mail. A failed
  // ASSERT here returns only from this helper; the calling test runs on with a shorter archive.
  void FillArchive(int entries) {
    const auto filler = server_.root() / "FILLER.IN";
    store::CurrentMessage message;
    store::ResetCurrentMessage(message);
    message.RecipientIds = text::HexId8(bob_) + " ";
    store::MailFileContent content;
    content.body = "old";
    content.comment = "Old";
    content.own_login_name = "ALICE";
    const std::string alice_id = text::HexId(alice_);
    content.own_object_id = alice_id;
    ASSERT_TRUE(store::WriteMailFile(message, filler, content));
    for (int i = 0; i < entries; ++i) ASSERT_TRUE(mailbox_.AppendEntry(filler));
  }
};

TEST(IsAddressedTo, MatchesWholeEntriesOnly) {
  struct Case {
    std::string ids;
    std::string own;
    bool addressed;
  };
  // The own id comes without leading zeros, so "100" must match the entry 00000100 as a whole.
  // 00001001 and 10000000 both contain the digits 100 and must still be refused. The last row
  // shows that letter case does not matter.
  const Case cases[] = {
      {"00000100 ", "100", true},
      {"0000000B 00000100 ", "100", true},
      {"00000100", "100", true},    // an acknowledgment's list has no trailing blank
      {"00001001 ", "100", false},  // holds "100" inside another id
      {"10000000 00000010 ", "100", false},
      {"", "100", false},
      {"0000ABCD ", "abcd", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAddressedTo(c.ids, c.own), c.addressed) << c.ids;
}

// Seven unusable files lie in front of one good message, so a single Start has to get past them
// all before it can show anything.
TEST_F(ReadingPassTest, DamagedAndForeignFilesAreAnnouncedSkippedAndDeleted) {
  WriteFile(SlotPath(0).string(), "");
  Put(1, Incoming("For Carl").To(text::HexId8(carl_) + " "));
  // A truncated copy: its header promises more body records than follow.
  const auto truncated = Put(2, Incoming("Cut").Body(std::string(600, 'x')));
  // The body alone has 600 bytes, so a file of 256 bytes has certainly lost part of it, however
  // large the header is.
  std::filesystem::resize_file(truncated, 256);
  // Links and FIFOs planted under slot names are never followed or opened.
  const std::string outside = (server_.root() / "SECRET.TXT").string();
  // The link's target has known contents, so the end of the test can tell that deleting the slot
  // removed the link and left the target alone.
  WriteFile(outside, "not mail");
  ASSERT_EQ(::symlink(outside.c_str(), SlotPath(3).c_str()), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so a pass that opened this
  // slot like a plain file would hang the test.
  ASSERT_EQ(::mkfifo(SlotPath(4).c_str(), 0600), 0);
  // An old-format file: its format box, then it is foreign (no recipients).
  // An old-format file and one of a newer program: the format box, then
  // each is foreign (nothing was read, so no recipients).
  const auto old = Put(5, Incoming("Ancient"));
  const auto newer = Put(6, Incoming("Future"));
  for (const auto& [path, marker, version] :
       {std::tuple{old, std::int16_t{1}, std::int16_t{57}}, std::tuple{newer, std::int16_t{0}, std::int16_t{60}}}) {
    // Only two header fields are changed, in place. The file keeps its length, so it gets the
    // format box and not the corruption box that the empty and the cut file get.
    store::RecordFile file = store::RecordFile::Open(path, store::OpenMode::ReadWrite);
    store::HeaderRecord header;
    ASSERT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    header.SetOldFormatMarker(marker);
    header.SetFormatVersion(version);
    ASSERT_EQ(file.WriteRecord(1, header.bytes), store::IoStatus::Ok);
  }
  Put(7, Incoming("Real one"));

  // Slots 0 to 4 raise one box each and slots 5 and 6 raise two each: 5 + 4 = 9. All the answers
  // must be queued first, because one Start call uses them up.
  for (int i = 0; i < 9; ++i) desktop_.ExpectBox(Answer::Ok);
  const LoadResult first = Start();
  ASSERT_EQ(first.outcome, LoadOutcome::Shown);
  EXPECT_EQ(first.shown.file_name, "MAIL07.IN");
  EXPECT_EQ(current_mail_file_, "[NewMail]");
  EXPECT_EQ(shown_, Strings{"MAIL07.IN Real one"});
  const std::string corrupted = "DATA CORRUPTION (Byte Length Incorrect)";
  const std::string foreign = "MailBox Security Manager.";
  // Boxes come in slot order: index 0 is the empty file, 1 CARL's message, 2 the cut file, 3 the
  // link, 4 the FIFO, 5 and 6 the old file, 7 and 8 the newer one. The indexes used below rely on
  // this.
  ASSERT_EQ(BoxTitles(), (Strings{corrupted, foreign, corrupted, corrupted, corrupted, "Mail Format Error", foreign,
                                  "Mail Format Error", foreign}));
  EXPECT_EQ(desktop_.boxes()[0].box.text, "Incomming Mail - File Corrupted.\r\n\r\nMail Message Will Be Deleted.");
  EXPECT_EQ(desktop_.boxes()[0].box.icon, platform::Icon::Stop);
  EXPECT_EQ(desktop_.boxes()[1].box.text, "Object Header Corrupted\r\n\r\nMail Message Will Be Deleted.");
  EXPECT_EQ(desktop_.boxes()[5].box.text, "Attemted to read an OLD mail message.\r\nCan not read OLD Mail files");
  EXPECT_EQ(desktop_.boxes()[5].box.icon, platform::Icon::Exclamation);
  EXPECT_EQ(desktop_.boxes()[7].box.text, "Can not read Mail from newer V 57 File");
  EXPECT_EQ(desktop_.boxes()[7].box.buttons, platform::Buttons::Ok);
  EXPECT_EQ(desktop_.beeps(), 1);  // before the newer-version box

  const LoadResult end = Next(Answer::Yes);
  EXPECT_EQ(end.outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(end.archive.archived, 1);
  // Counts the seven skipped files and the archived one: a message that was kept also loses its
  // incoming file once it is in the mailbox.
  EXPECT_EQ(end.archive.deleted, 8);
  EXPECT_EQ(Slots(), Strings{});
  EXPECT_EQ(Archived(), Strings{"Real one"});
  EXPECT_EQ(ReadFile(outside), "not mail");
  // Fails if an expected box never appeared, which the list of titles taken before the last step
  // could not show.
  EXPECT_TRUE(desktop_.Exhausted());
}

TEST_F(ReadingPassTest, TheMailViewGetsTheFieldsOfTheMessage) {
  // CARL is listed before BOB on purpose: the names are expected the other way round, so they
  // cannot simply follow the order of the ids in the message.
  Put(0, Incoming("Agenda").To(text::HexId8(carl_) + " " + text::HexId8(bob_) + " "));
  const LoadResult shown = Start();
  ASSERT_EQ(shown.outcome, LoadOutcome::Shown);
  EXPECT_EQ(shown.shown.sender, "ALICE");
  EXPECT_EQ(shown.shown.comment, "Agenda");
  EXPECT_EQ(shown.shown.date, store::DateStampText(message_.header.DateStamp()));
  EXPECT_FALSE(shown.shown.date.empty());
  EXPECT_EQ(shown.shown.recipient_names, (Strings{"BOB", "CARL"}));  // table order
  EXPECT_FALSE(shown.shown.has_attachment);
  EXPECT_EQ(shown.shown.message_label, "");
  EXPECT_EQ(message_.text, "Dear Bob");
}

// Each answer belongs to the message on show, and the call that takes it also loads the next one.
// The third answer finds no further mail, so that call ends the pass and does the archiving.
TEST_F(ReadingPassTest, YesNoYesArchivesTheFirstAndThirdInOrder) {
  Put(0, Incoming("One"));
  Put(1, Incoming("Two"));
  Put(2, Incoming("Three"));
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  EXPECT_EQ(Next(Answer::Yes).outcome, LoadOutcome::Shown);
  EXPECT_EQ(Next(Answer::No).outcome, LoadOutcome::Shown);
  const LoadResult end = Next(Answer::Yes);
  EXPECT_EQ(end.outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(shown_, (Strings{"MAIL00.IN One", "MAIL01.IN Two", "MAIL02.IN Three"}));
  EXPECT_EQ(Archived(), (Strings{"One", "Three"}));
  EXPECT_EQ(Slots(), Strings{});
  // The question names the message's comment.
  EXPECT_EQ(desktop_.boxes()[0].box.text, "Keep / Archive this message: One   ? Y/N");
  EXPECT_EQ(desktop_.boxes()[0].box.title, "Keep Mail Message ?");
  EXPECT_EQ(desktop_.boxes()[0].box.buttons, platform::Buttons::YesNo);
  // The archived copy is the message, without the pending request.
  store::CurrentMessage entry;
  // Both archived messages were written with the fixture's default body, so the text expected here
  // is the same for either of them.
  ASSERT_TRUE(mailbox_.ReadEntry(mailbox_.EntryTable()[1], entry));
  EXPECT_EQ(entry.text, "Dear Bob");
}

// Slot 2 is empty when the pass goes by and filled before it ends. Cleaning up by slot range, 0 to
// 3, would delete a message nobody has seen; the pass has to remember which files it read.
TEST_F(ReadingPassTest, APassReadsPastAnEmptySlotAndDeletesOnlyTheFilesItRead) {
  Put(0, Incoming("Zero"));
  Put(1, Incoming("One"));
  Put(3, Incoming("Three"));
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  ASSERT_EQ(Next(Answer::Yes).outcome, LoadOutcome::Shown);
  ASSERT_EQ(Next(Answer::No).outcome, LoadOutcome::Shown);
  // A sender takes the slot the pass passed over while it runs: it stays,
  // unread, for the next pass.
  Put(2, Incoming("Late"));
  const LoadResult end = Next(Answer::Yes);
  EXPECT_EQ(end.outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(shown_, (Strings{"MAIL00.IN Zero", "MAIL01.IN One", "MAIL03.IN Three"}));
  EXPECT_EQ(end.archive.archived, 2);
  // Zero, One and Three were read and are deleted, though only two of them were kept. Late is in
  // neither count.
  EXPECT_EQ(end.archive.deleted, 3);
  EXPECT_EQ(Archived(), (Strings{"Zero", "Three"}));
  EXPECT_EQ(Slots(), Strings{"MAIL02.IN"});

  // The same Reading is used again. Its last pass had got beyond slot 2, so starting must go back
  // to the lowest slot and drop the old answers, or Late would be missed.
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  EXPECT_EQ(shown_.back(), "MAIL02.IN Late");
  EXPECT_EQ(Next(Answer::Yes).outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(Archived(), (Strings{"Zero", "Three", "Late"}));
  EXPECT_EQ(Slots(), Strings{});
}

// Slots 0 to 98 are empty, so the search may not stop at a gap and must include the last two-digit
// number.
TEST_F(ReadingPassTest, MailInTheTopSlotAloneIsRead) {
  Put(99, Incoming("Top"));
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  EXPECT_EQ(shown_, Strings{"MAIL99.IN Top"});
  EXPECT_EQ(Next(Answer::Yes).outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(Archived(), Strings{"Top"});
  EXPECT_EQ(Slots(), Strings{});
}

TEST_F(ReadingPassTest, NothingWaitingEndsThePassAtOnce) {
  const LoadResult end = Start();
  EXPECT_EQ(end.outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(end.archive.archived, 0);
  EXPECT_TRUE(desktop_.boxes().empty());
}

// The archive takes 240 entries. The check adds the number of messages shown so far in this pass
// to the entries already stored, whatever was answered: the second message is refused at 239 + 2 =
// 241, although the first was not kept and a place is free.
TEST_F(ReadingPassTest, TheKeepLimitCountsTheMessagesOfThePassNotWhatWasKept) {
  FillArchive(239);
  // Slot numbers above the message's place in the pass do not count.
  Put(4, Incoming("First"));
  Put(9, Incoming("Second"));
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  ASSERT_EQ(Next(Answer::No).outcome, LoadOutcome::Shown);  // 239 + 1: asked
  desktop_.ExpectBox(Answer::Ok);
  // KeepPrompt is called on its own here, to see its return value. False means the message will
  // not be kept, and the warning takes the place of the question.
  EXPECT_FALSE(KeepPrompt(*session_, reading_, KeepPromptKind::Next));  // 239 + 2: refused
  ASSERT_EQ(desktop_.boxes().size(), 2u);
  const platform::MessageBoxSpec& full = desktop_.boxes()[1].box;
  EXPECT_EQ(full.title, "Kestrel Warrning !");
  EXPECT_EQ(full.text,
            "Warrning !\r\n\r\n      Your archive mail box is full, you must delete some of\r\n"
            "its contents before you can save any more Mail messages.\r\n\r\n"
            "You can continue to read messages but will be unable to\r\nsave them.");
  EXPECT_EQ(full.icon, platform::Icon::Question);
  EXPECT_EQ(desktop_.beeps(), 1);
  // The window's user was warned and read on: the message goes unkept.
  ++pass_.IncomingSlot;
  // KeepPrompt does not move the pass on, so the slot was advanced by hand. No mail is left, and
  // the pass ends. Without leave_unkept_waiting the refused message is deleted like the declined
  // one.
  EXPECT_EQ(LoadNextIncoming(*session_, reading_).outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(Slots(), Strings{});
}

// A pass that promises to keep what it reads (kestrel-cli read --keep)
// never deletes a message it could not keep.
TEST_F(ReadingPassTest, APassThatMustKeepLeavesWhatItCannotKeepWaiting) {
  // Two places are left for four readable messages. Slot 4 stays empty, and slot 5 gets a file of
  // a format that cannot be read.
  FillArchive(238);
  for (int slot = 0; slot < 4; ++slot) Put(slot, Incoming("Message " + std::to_string(slot)));
  const auto newer = Put(5, Incoming("Future"));
  {
    store::RecordFile file = store::RecordFile::Open(newer, store::OpenMode::ReadWrite);
    store::HeaderRecord header;
    ASSERT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    header.SetFormatVersion(60);
    ASSERT_EQ(file.WriteRecord(1, header.bytes), store::IoStatus::Ok);
  }
  // Set before the pass starts, so StartReadingPass must not clear it along with the rest of the
  // pass state.
  pass_.leave_unkept_waiting = true;
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  ASSERT_EQ(Next(Answer::Yes).outcome, LoadOutcome::Shown);  // 238 + 1
  ASSERT_EQ(Next(Answer::Yes).outcome, LoadOutcome::Shown);  // 238 + 2
  // Queued by hand, because the fixture's Next stands for an answer to the keep question, and here
  // the warning about the full archive comes instead.
  desktop_.ExpectBox(Answer::Ok);                            // 238 + 3: full
  ASSERT_EQ(NextMail(*session_, reading_, Recorder()).outcome, LoadOutcome::Shown);
  desktop_.ExpectBox(Answer::Ok);  // full
  // In this mode the newer file raises its format box alone. In an ordinary pass a second box
  // follows, which announces that the file will be deleted, and here it stays.
  desktop_.ExpectBox(Answer::Ok);  // the newer format
  desktop_.ExpectBox(Answer::Ok);  // what stays waiting
  const LoadResult end = NextMail(*session_, reading_, Recorder());
  ASSERT_EQ(end.outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(end.archive.archived, 2);
  // Of the five files only the two that reached the archive are removed; the other three are
  // listed with a reason each.
  EXPECT_EQ(end.archive.deleted, 2);
  Strings waiting;
  for (const NotArchived& item : end.archive.not_archived) waiting.push_back(item.file_name + ": " + item.reason);
  EXPECT_EQ(waiting, (Strings{"MAIL02.IN: the archive mailbox is full", "MAIL03.IN: the archive mailbox is full",
                              "MAIL05.IN: its format cannot be archived by this version"}));
  EXPECT_EQ(Slots(), (Strings{"MAIL02.IN", "MAIL03.IN", "MAIL05.IN"}));
  EXPECT_EQ(Archived().size(), 240u);
  const platform::MessageBoxSpec& told = desktop_.boxes().back().box;
  EXPECT_EQ(told.title, "Archive Error !");
  EXPECT_NE(told.text.find("MAIL03.IN: the archive mailbox is full"), std::string::npos) << told.text;
  EXPECT_TRUE(desktop_.Exhausted());
}

// Counterpart to the refusal at 241: 239 + 1 = 240 is still allowed, so the limit itself can be
// reached.
TEST_F(ReadingPassTest, TheFirstMessageOfAPassFillsTheLastPlace) {
  FillArchive(239);
  Put(0, Incoming("Last place"));
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  EXPECT_EQ(Next(Answer::Yes).outcome, LoadOutcome::PassEnded);
  const Strings archived = Archived();
  ASSERT_EQ(archived.size(), 240u);
  EXPECT_EQ(archived.back(), "Last place");
}

TEST_F(ReadingPassTest, AFailedAppendKeepsTheIncomingFilesAndSaysSo) {
  Put(0, Incoming("Kept A"));
  Put(1, Incoming("Kept B"));
  Put(2, Incoming("Dropped"));
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  ASSERT_EQ(Next(Answer::Yes).outcome, LoadOutcome::Shown);
  ASSERT_EQ(Next(Answer::Yes).outcome, LoadOutcome::Shown);
  // Taken after the answers but before the last call, the one that writes to the archive.
  const std::string box_before = ReadFile(mailbox_.path().string());
  LoadResult end;
  {
    // The disk fills up when the entries are written: the kept messages
    // go in together or not at all, and those not in stay waiting.
    int writes = 0;
    // Only Write operations advance the counter, since && skips it for the others. The first write
    // sees 0 and goes through, the second sees 1 and fails with ENOSPC, and later ones succeed.
    // The counter is declared first because the lambda holds a reference to it, and the block ends
    // the failure before the next pass.
    const posix::ScopedFault full_disk(
        [&writes](posix::Op op) { return op == posix::Op::Write && writes++ == 1 ? ENOSPC : 0; });
    // No declines the third message; the Ok after it closes the box that reports the failed
    // archiving.
    desktop_.ExpectBox(Answer::No);
    desktop_.ExpectBox(Answer::Ok);
    end = mail::NextMail(*session_, reading_);
  }
  EXPECT_EQ(end.outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(end.archive.archived, 0);
  // The declined message is deleted even though archiving failed, since nobody asked for it to be
  // kept. The two kept ones must stay, because their incoming files are the only copies.
  EXPECT_EQ(end.archive.deleted, 1);
  ASSERT_EQ(end.archive.not_archived.size(), 2u);
  EXPECT_EQ(end.archive.not_archived[0].file_name, "MAIL00.IN");
  EXPECT_EQ(end.archive.not_archived[1].file_name, "MAIL01.IN");
  EXPECT_EQ(Slots(), (Strings{"MAIL00.IN", "MAIL01.IN"}));
  // One write got through before the failure, yet the mailbox must be byte for byte what it was: a
  // batch that fails may not leave a first entry behind.
  EXPECT_EQ(ReadFile(mailbox_.path().string()), box_before);
  const platform::MessageBoxSpec& told = desktop_.boxes().back().box;
  EXPECT_EQ(told.title, "Archive Error !");
  EXPECT_NE(told.text.find("MAIL00.IN"), std::string::npos) << told.text;
  // This is the C library's text for ENOSPC, so the cause has to travel from the failed write up
  // to the message box.
  EXPECT_NE(told.text.find("No space left on device"), std::string::npos) << told.text;

  // The messages that stayed are read, and archived, by the next pass.
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  ASSERT_EQ(Next(Answer::Yes).outcome, LoadOutcome::Shown);
  EXPECT_EQ(Next(Answer::Yes).outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(Archived(), (Strings{"Kept A", "Kept B"}));
  EXPECT_EQ(Slots(), Strings{});
}

// The file was readable when it was shown and accepted, so a check at loading time cannot catch
// the change. The format has to be looked at again when the kept files are archived.
TEST_F(ReadingPassTest, AKeptFileOfANewerFormatStopsTheProgramChangingNothing) {
  const auto path = Put(0, Incoming("Changed"));
  Put(1, Incoming("Next"));
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  ASSERT_EQ(Next(Answer::Yes).outcome, LoadOutcome::Shown);
  // Kept, then rewritten by a newer program before the pass ends.
  {
    store::RecordFile file = store::RecordFile::Open(path, store::OpenMode::ReadWrite);
    store::HeaderRecord header;
    ASSERT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    header.SetFormatVersion(60);
    ASSERT_EQ(file.WriteRecord(1, header.bytes), store::IoStatus::Ok);
  }
  // Yes keeps the second message, and Ok closes the box that halts the program.
  desktop_.ExpectBox(Answer::Yes);
  desktop_.ExpectBox(Answer::Ok);
  const LoadResult end = NextMail(*session_, reading_);
  EXPECT_EQ(end.outcome, LoadOutcome::Stop);
  EXPECT_EQ(desktop_.boxes().back().box.title, "Halt !");
  EXPECT_EQ(desktop_.boxes().back().box.text,
            "Old Mail Messages Exist.\r\n"
            "Re'Start Kestrel with the /Clear option,  This will delete old messages & files.");
  // The second message was fine and kept, but it stays too: one unreadable file stops the whole
  // batch before anything is appended or deleted.
  EXPECT_EQ(Slots(), (Strings{"MAIL00.IN", "MAIL01.IN"}));
  EXPECT_EQ(Archived(), Strings{});
}

TEST_F(ReadingPassTest, AReplyKeepsTheCommentAndContinuesThePass) {
  Put(0, Incoming("Question"));
  Put(1, Incoming("Other"));
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  desktop_.ExpectBox(Answer::Yes);
  // Asks the keep question itself, in its own wording, and then empties the shared message for the
  // reply. Whatever the pass needs to archive the original must not depend on that message any
  // more.
  BeginReply(*session_, reading_, "Re: Question");
  EXPECT_EQ(desktop_.boxes().back().box.text, "Keep / Archive This Mail Message ? Y/N");
  EXPECT_EQ(current_mail_file_, "[Reply]");
  EXPECT_EQ(message_.text, "");
  EXPECT_EQ(text::Trim(message_.header.Comment()), "Re: Question");

  // No answer is queued, because the question was already asked when the reply began; asking again
  // would be an unexpected box.
  ASSERT_EQ(ContinueAfterReply(*session_, reading_, Recorder()).outcome, LoadOutcome::Shown);
  EXPECT_EQ(shown_.back(), "MAIL01.IN Other");
  EXPECT_EQ(Next(Answer::No).outcome, LoadOutcome::PassEnded);
  // Filed under the original comment, though the message in memory was renamed to "Re: Question"
  // in the meantime.
  EXPECT_EQ(Archived(), Strings{"Question"});
}

// The dialog's proposals are recorded.
class SaveDialogDesktop : public testing_support::ScriptedDesktop {
 public:
  // Records the proposal before asking the base class, so a dialog that is then cancelled is
  // recorded as well.
  std::optional<std::string> SaveFileDialog(const platform::FileDialogSpec& spec) override {
    specs.push_back(spec);
    return ScriptedDesktop::SaveFileDialog(spec);
  }
  std::vector<platform::FileDialogSpec> specs;
};

// Boxes and dialogs go to dialogs_ here, while the inherited Next queues its answer on desktop_.
// These tests therefore call ExpectBox on dialogs_ and NextMail directly.
class ExtractTest : public mail_testing::ReadingFixture {
 protected:
  void SetUp() override {
    ReadingFixture::SetUp();
    // The new Identity is complete before the assignment destroys the old one, so its fields can
    // still be read from identity_ here.
    identity_ = std::make_unique<Identity>(Identity{*bob_station_->client, dialogs_, identity_->OwnObjectId, "BOB",
                                                    identity_->SysDrive, identity_->MailDir});
    // Has to follow the line above: the session built by the base class was made from the identity
    // that has just been replaced.
    session_ = std::make_unique<ReadingSession>(ReadingSession{*identity_, mailbox_, table_});
  }

  // Shows the one message with an attachment of `size` bytes.
  std::string ShowWithAttachment(std::size_t size) {
    std::string bytes(size, '\0');
    // Gives 3, 10, 17 and so on, and wraps after 255: i = 36 gives 255, i = 37 gives 262 & 0xFF =
    // 6. The pattern repeats only every 256 bytes, so lost or shifted bytes show up in a
    // comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    Put(0, Incoming("Files").Attach(bytes));
    dialogs_.ExpectBox(Answer::Ok);
    const LoadResult shown = StartReadingPass(*session_, reading_);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(shown.outcome, LoadOutcome::Shown);
    EXPECT_TRUE(shown.shown.has_attachment);
    EXPECT_EQ(shown.shown.attachment_length, size);
    return bytes;
  }

  SaveDialogDesktop dialogs_;
};

TEST_F(ExtractTest, WritesExactlyTheAttachmentOverALargerFile) {
  // Two lengths one byte apart: a copy rounded to some block size could not be right for both.
  for (const std::size_t size : {640u, 641u}) {
    SCOPED_TRACE(size);
    const std::string bytes = ShowWithAttachment(size);
    const std::string target = (server_.root() / "SAVED.DAT").string();
    // Longer than either attachment, so old bytes left behind the new end would make the
    // comparison fail.
    WriteFile(target, std::string(5000, 'z'));
    dialogs_.file_dialog_answers.push_back(target);
    const ExtractResult result = ExtractAttachment(*session_, reading_);
    EXPECT_EQ(result.outcome, ExtractOutcome::Extracted);
    EXPECT_EQ(result.bytes, size);
    EXPECT_EQ(ReadFile(target), bytes);
    ASSERT_FALSE(dialogs_.specs.empty());
    EXPECT_EQ(dialogs_.specs.back().title, "Save File Attachment As");
    EXPECT_EQ(dialogs_.specs.back().file_name, "ATTACH.DAT");
    // Declining the message ends the pass and deletes it, which frees slot 0 for the next round of
    // the loop.
    dialogs_.ExpectBox(Answer::No);
    EXPECT_EQ(NextMail(*session_, reading_).outcome, LoadOutcome::PassEnded);
  }
  // The notice came with the message, after a beep.
  const platform::MessageBoxSpec& notice = dialogs_.boxes()[0].box;
  EXPECT_EQ(notice.title, "Attachment Name ATTACH.DAT");
  EXPECT_EQ(notice.icon, platform::Icon::Information);
  EXPECT_EQ(notice.text,
            "!! This Message Contains a Document or File !!\r\n\r\n\r\nNote !\r\n"
            "           If you do not 'EXTRACT' the attachment before reading the next Mail message or replying "
            "to this message the attachment will be DELETED !");
  EXPECT_GE(dialogs_.beeps(), 1);
}

TEST_F(ExtractTest, AFailedCopyLeavesTheEarlierFileAndWarns) {
  const std::string bytes = ShowWithAttachment(2000);
  const std::string target = (server_.root() / "KEEP.DAT").string();
  WriteFile(target, "earlier contents");
  dialogs_.file_dialog_answers.push_back(target);
  dialogs_.ExpectBox(Answer::Yes);
  int writes = 0;
  ExtractResult result;
  {
    // Lets the first write succeed and fails the second with EIO, so the copy breaks off when part
    // of the data is already written.
    const posix::ScopedFault fault(
        [&writes](posix::Op op) { return op == posix::Op::Write && ++writes == 2 ? EIO : 0; });
    result = ExtractAttachment(*session_, reading_);
  }
  EXPECT_EQ(result.outcome, ExtractOutcome::Failed);
  EXPECT_EQ(ReadFile(target), "earlier contents");
  const platform::MessageBoxSpec& warning = dialogs_.boxes().back().box;
  EXPECT_EQ(warning.text, "Could not Extract file from message. Attachment will be deleted.");
  EXPECT_EQ(warning.title, "Warrning Attachment Lost !");
  EXPECT_EQ(warning.buttons, platform::Buttons::YesNo);
  // The trailing dot leaves out KEEP.DAT itself and finds only longer names built on it, such as a
  // temporary copy beside the target.
  for (const std::string& name : mail_testing::MailServer::Names(server_.root())) {
    EXPECT_EQ(name.find("KEEP.DAT."), std::string::npos) << "a partial copy was left: " << name;
  }

  // Cancelling the dialog copies nothing and says nothing.
  const std::size_t boxes = dialogs_.boxes().size();
  // An empty answer stands for a cancelled dialog. The message is still loaded after the failed
  // copy, so extracting can be tried again without a new pass.
  dialogs_.file_dialog_answers.push_back(std::nullopt);
  EXPECT_EQ(ExtractAttachment(*session_, reading_).outcome, ExtractOutcome::Cancelled);
  EXPECT_EQ(dialogs_.boxes().size(), boxes);
  EXPECT_EQ(ReadFile(target), "earlier contents");
}

TEST_F(ExtractTest, ProposesAPlainFileNameWhateverTheSenderWrote) {
  struct Case {
    std::string stored;
    std::string proposed;
  };
  // Separators become underscores and leading dots are dropped: "../../.bashrc" is cut to
  // "../../.bashr", turns into ".._.._.bashr" and ends as "_.._.bashr". The last row also changes
  // encoding: byte C4 becomes the two bytes C3 84.
  const Case cases[] = {
      {"REPORT.DOC", "REPORT.DOC"},
      {"..\\EVIL.BAT", "_EVIL.BAT"},
      {"../../.bashrc", "_.._.bashr"},  // cut to 12 in the header
      {"A/B.TXT", "A_B.TXT"},
      {"\xC4RGER.TXT", "\xC3\x84RGER.TXT"},  // code page 1252 in the file, UTF-8 on the disk
  };
  for (const Case& c : cases) {
    // Written straight into the header with no message loaded: the proposed name depends on this
    // field alone, and cancelling the dialog means no attachment data is needed.
    message_.header.SetAttachmentName(c.stored);
    dialogs_.file_dialog_answers.push_back(std::nullopt);
    ExtractAttachment(*session_, reading_);
    ASSERT_FALSE(dialogs_.specs.empty());
    EXPECT_EQ(dialogs_.specs.back().file_name, c.proposed) << c.stored;
  }
}

}  // namespace
}  // namespace mail
