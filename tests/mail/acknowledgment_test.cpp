/*
 * Runs BOB's reading passes over mail whose sender asks for an acknowledgment, and checks what
 * comes back to ALICE. Each test puts a message into BOB's slot, or has ALICE send one, and then
 * calls Start, which shows the message and sends the acknowledgment in the same step. The result
 * is read from the files in ALICE's directory, while BOB's directory, his current message and the
 * scripted desktop's boxes show the effect on his side. Anything that alters the sender, the
 * reader's name or ALICE's directory has to come before Start.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "text/hex_id.h"
#include "mail/acknowledgment.h"
#include "mail/send.h"
#include "reading_fixture.h"
#include "store/mail_file.h"
#include "store/record_file.h"
#include "text/ascii.h"

namespace mail {
namespace {

using mail_testing::Incoming;
using platform::Answer;
using Strings = std::vector<std::string>;

class AcknowledgmentTest : public mail_testing::ReadingFixture {
 protected:
  Strings BobFiles() const { return mail_testing::MailServer::Names(BobDir()); }
  // Builds the full expected listing: the given slots plus the two files BOB's program keeps there
  // itself. It is sorted and compared as a whole, so one leftover work file is enough to fail a
  // test.
  Strings BobFilesWithout(std::initializer_list<std::string> slots) const {
    Strings names(slots);
    names.push_back(store::MailboxFileName(text::HexId(bob_)));
    names.push_back(store::OwnerLockFileName(text::HexId(bob_)));  // held while BOB runs
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AcknowledgmentTest, ArrivesInTheSendersDirectoryWithTheReadersNameAndTheComment) {
  Put(0, Incoming("Lunch").Ack());
  const LoadResult shown = Start();
  ASSERT_EQ(shown.outcome, LoadOutcome::Shown);
  EXPECT_TRUE(shown.shown.acknowledgment_requested);
  // Sending the acknowledgment must not change the name of the mail BOB is reading.
  EXPECT_EQ(current_mail_file_, "[NewMail]");

  EXPECT_EQ(server_.Inbox(alice_), Strings{"MAIL00.IN"});
  const auto path = server_.MailDirectory(alice_) / "MAIL00.IN";
  EXPECT_EQ(std::filesystem::file_size(path), 2u * 128u);  // the header and one body record
  const store::CurrentMessage ack = server_.Received(alice_);
  EXPECT_EQ(text::Trim(ack.header.Comment()), "Mail Acknowledgment");
  EXPECT_EQ(ack.text, "BOB Has read your Mail message about.... \r\n\r\nLunch\r\n");
  // The block names the addressee alone, without a blank of its own.
  store::RecordFile file = store::RecordFile::Open(path, store::OpenMode::Read);
  store::BodyRecord body;
  ASSERT_EQ(file.ReadRecord(2, body.bytes), store::IoStatus::Ok);
  // Those 17 characters are the eight hex digits of ALICE's id, one blank and eight F's.
  EXPECT_EQ(body.UnscrambledChunk().substr(0, 17), text::HexId8(alice_) + " FFFFFFFF");
  EXPECT_EQ(text::Trim(ack.header.SenderName()), "BOB");
  EXPECT_EQ(ack.header.SenderId(), static_cast<std::int32_t>(alice_));
  EXPECT_FALSE(ack.header.AckBitSet());
  EXPECT_EQ(ack.header.AttachmentLength(), 0.0);
  EXPECT_NE(ack.header.DateStamp(), 0);

  // The acknowledgment arrives silently: ALICE's station gets no broadcast about it.
  EXPECT_TRUE(alice_station_->client->TakeBroadcastMessages().empty());
  // No work file stays behind, and BOB still sees the message he read.
  EXPECT_EQ(BobFiles(), BobFilesWithout({"MAIL00.IN"}));
  // The acknowledgment is a message too, so this shows that composing it did not overwrite the one
  // BOB has open.
  EXPECT_EQ(text::Trim(message_.header.Comment()), "Lunch");
  EXPECT_EQ(message_.text, "Dear Bob");
  EXPECT_TRUE(desktop_.boxes().empty());
}

TEST_F(AcknowledgmentTest, ARoundTripFromAlicesSendBackToAlice) {
  // ALICE sends through the send sequence, asking for an acknowledgment.
  testing_support::ScriptedDesktop alice_desktop;
  const UserTable alice_table = BuildUserTable(*alice_station_->client, alice_station_->sys_drive);
  // The fixture's own identity_ belongs to the reader, so the sending side needs one built from
  // ALICE's station.
  const Identity alice{*alice_station_->client,   alice_desktop,
                       text::HexId(alice_),       "ALICE",
                       alice_station_->sys_drive, alice_station_->sys_drive + "\\MAIL\\" + text::HexId(alice_) + "\\"};
  store::CurrentMessage draft;
  store::ResetCurrentMessage(draft);
  std::string alice_mail_file = "[Untitled]";
  SendRequest request{alice_table, {}, {}, {}, "See you at noon", "Lunch", std::string(kOutgoingMailFile), {}};
  request.options.acknowledgment = true;
  // A recipient is picked by row number, which has meaning only in the table handed over in the
  // same request.
  request.picked_rows.push_back(static_cast<std::size_t>(FindUserRow(alice_table, "BOB")));
  ASSERT_TRUE(SendMessage(alice, draft, alice_mail_file, request).AllDelivered());

  const LoadResult shown = Start();
  ASSERT_EQ(shown.outcome, LoadOutcome::Shown);
  EXPECT_EQ(message_.text, "See you at noon");
  // Yes archives the message and frees its slot; with no other mail waiting, the pass ends.
  EXPECT_EQ(Next(Answer::Yes).outcome, LoadOutcome::PassEnded);
  EXPECT_EQ(Archived(), Strings{"Lunch"});
  EXPECT_EQ(Slots(), Strings{});
  const store::CurrentMessage ack = server_.Received(alice_);
  EXPECT_EQ(text::Trim(ack.header.Comment()), "Mail Acknowledgment");
  EXPECT_EQ(ack.text, "BOB Has read your Mail message about.... \r\n\r\nLunch\r\n");
}

// Showing a message leaves it in its slot until the reader moves on, so a second Start finds it
// again and acknowledges it again. The first acknowledgment occupies MAIL00.IN, so the second goes
// into MAIL01.IN.
TEST_F(AcknowledgmentTest, IsSentAgainWhenAnInterruptedPassShowsTheMessageAgain) {
  Put(0, Incoming("Twice").Ack());
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  EXPECT_EQ(server_.Inbox(alice_), (Strings{"MAIL00.IN", "MAIL01.IN"}));
}

TEST_F(AcknowledgmentTest, ALongNameAndCommentTakeASecondRecordInsteadOfLosingTheEnd) {
  // Set before Start, because the acknowledgment takes the reader's name from the identity when it
  // is sent.
  identity_->OwnLoginName = "BARTHOLOMEWS";
  const std::string comment(30, 'c');
  Put(0, Incoming(comment).Ack());
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  const auto path = server_.MailDirectory(alice_) / "MAIL00.IN";
  // The 12-letter name and 30-character comment give 86 characters of text, against 52 for BOB and
  // Lunch. That needs a header and two body records.
  EXPECT_EQ(std::filesystem::file_size(path), 3u * 128u);
  store::CurrentMessage ack;
  const store::ReadMailResult read = store::ReadMailFile(ack, path, text::HexId(alice_));
  ASSERT_TRUE(read.loaded());
  EXPECT_EQ(read.body, store::UnpackStatus::Complete);
  EXPECT_EQ(ack.text, "BARTHOLOMEWS Has read your Mail message about.... \r\n\r\n" + comment + "\r\n");
}

// GHOST matches no account, so there is no directory to deliver to. BOB gets one box, yet the load
// still counts as shown and the message keeps its slot.
TEST_F(AcknowledgmentTest, AnUnknownSenderGetsNothingAndTheReadingGoesOn) {
  Put(0, Incoming("Hi").From("GHOST").Ack());
  desktop_.ExpectBox(Answer::Ok);
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  ASSERT_EQ(desktop_.boxes().size(), 1u);
  const platform::MessageBoxSpec& box = desktop_.boxes()[0].box;
  EXPECT_EQ(box.text, "Sender Cannot Be Contacted.\r\nAccount May Have Been Deleted !");
  EXPECT_EQ(box.title, "Mail Acknowledgement !");
  EXPECT_EQ(box.icon, platform::Icon::Stop);
  EXPECT_EQ(current_mail_file_, "[NewMail]");
  for (const net::ObjectId id : {alice_, carl_}) EXPECT_EQ(server_.Inbox(id), Strings{});
  EXPECT_EQ(BobFiles(), BobFilesWithout({"MAIL00.IN"}));
}

TEST_F(AcknowledgmentTest, AFailedDeliveryIsReportedAndLeavesNoWorkFile) {
  // ALICE's account stays and only her directory goes, so the sender is still found and the
  // failure comes at delivery. That is why the box differs from the one for an unknown sender.
  std::filesystem::remove_all(server_.MailDirectory(alice_));
  Put(0, Incoming("Lost").Ack());
  desktop_.ExpectBox(Answer::Ok);
  ASSERT_EQ(Start().outcome, LoadOutcome::Shown);
  ASSERT_EQ(desktop_.boxes().size(), 1u);
  EXPECT_EQ(desktop_.boxes()[0].box.text,
            "Mail Not Sent To User ALICE\r\n\r\n Directory may be full or Mail Dir does not exist.");
  EXPECT_EQ(BobFiles(), BobFilesWithout({"MAIL00.IN"}));
}

}  // namespace
}  // namespace mail
