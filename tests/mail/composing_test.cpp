// The composing buttons' decisions: Send, Cancel, the send dialog's
// Cancel, Save and Save As, the reply's preselected recipient.

#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"
#include "mail/composing.h"
#include "scripted_desktop.h"
#include "store/mail_file.h"

namespace mail {
namespace {

using platform::Answer;

// AfterSendDialog tells a sent message from a cancelled dialog by the ids string alone: "0001A2B3
// " gives the `sent` column, "" the `cancelled` one. Cancelling leaves the view Unchanged for all
// four kinds, while a reply moves on to NextIncoming both after sending and after closing.
TEST(Composing, WhereEachButtonLeadsForEveryKindOfView) {
  struct Row {
    ViewHolds holds;
    NextView sent;       // Send, the dialog sent it
    NextView cancelled;  // Send, the dialog was cancelled
    NextView close;      // the Cancel button
  };
  const Row rows[] = {
      {ViewHolds::Composed, NextView::Idle, NextView::Unchanged, NextView::Idle},
      {ViewHolds::Reply, NextView::NextIncoming, NextView::Unchanged, NextView::NextIncoming},
      {ViewHolds::Archived, NextView::Idle, NextView::Unchanged, NextView::IdleThenArchives},
      {ViewHolds::Received, NextView::Idle, NextView::Unchanged, NextView::Idle},
  };
  for (const Row& row : rows) {
    const int kind = static_cast<int>(row.holds);
    EXPECT_EQ(AfterSendDialog(row.holds, "0001A2B3 "), row.sent) << kind;
    EXPECT_EQ(AfterSendDialog(row.holds, ""), row.cancelled) << kind;
    EXPECT_EQ(AfterCloseEdit(row.holds), row.close) << kind;
  }
}

// The ids are emptied in both cases, so AfterSendDialog then takes the dialog as cancelled. The
// emptied name of a composed mail has a later effect too: SaveUnderCurrentName answers AskForName
// for "".
TEST(Composing, TheSendDialogsCancelForgetsTheNameExceptForAReply) {
  std::string current = "MEMO.NTS";
  std::string ids = "0001A2B3 ";
  CancelSendDialog(ViewHolds::Composed, current, ids);
  EXPECT_EQ(current, "");
  EXPECT_EQ(ids, "");

  current = "[Reply]";
  ids = "0001A2B3 ";
  CancelSendDialog(ViewHolds::Reply, current, ids);
  EXPECT_EQ(current, "[Reply]");
  EXPECT_EQ(ids, "");
}

// Rows count from zero. The padded "BOB" finds row 1, although row 4 holds the same name, and
// neither BOBBY nor "[Grp] BOB" counts as a match for it.
TEST(Composing, AReplySelectsTheFirstRowNamedLikeTheSender) {
  const UserTable table = {
      {FitDisplayName("ALICE"), "00000001", ""}, {FitDisplayName("BOB"), "00000002", ""},
      {FitDisplayName("BOBBY"), "00000003", ""}, {FitDisplayName("[Grp] BOB"), "00000004", "00000002 "},
      {FitDisplayName("BOB"), "00000005", ""},
  };
  EXPECT_EQ(ReplyRecipientRow(table, "BOB                  "), 1u);
  EXPECT_EQ(ReplyRecipientRow(table, "BOBBY"), 2u);
  EXPECT_EQ(ReplyRecipientRow(table, "bob"), std::nullopt);  // exact bytes, as the table holds them
  EXPECT_EQ(ReplyRecipientRow(table, "CAROL"), std::nullopt);
  EXPECT_EQ(ReplyRecipientRow({}, "BOB"), std::nullopt);
}

TEST(Composing, TheAttachFileDialogAndWhatItsChoiceLeaves) {
  mail_testing::TempDir dir;
  mail_testing::WriteFile(dir / "REPORT.TXT", "figures");
  mail_testing::WriteFile(dir / "EMPTY.TXT", "");

  testing_support::ScriptedDesktop desktop;
  // Each ChooseAttachment call uses up one answer, in this order: a file, a cancel, an empty name,
  // an empty file and a missing file. The empty name is treated like a cancel.
  desktop.file_dialog_answers = {dir / "REPORT.TXT", std::nullopt, std::string(), dir / "EMPTY.TXT", dir / "GONE.TXT"};
  const std::optional<AttachmentChoice> chosen = ChooseAttachment(desktop);
  ASSERT_TRUE(chosen);
  // The directory keeps its trailing slash, so directory and file_name joined give the full path
  // again.
  EXPECT_EQ(chosen->directory, dir.path().string() + "/");
  EXPECT_EQ(chosen->file_name, "REPORT.TXT");
  EXPECT_TRUE(desktop.boxes().empty());

  EXPECT_EQ(ChooseAttachment(desktop), std::nullopt);  // cancelled: no box
  EXPECT_EQ(ChooseAttachment(desktop), std::nullopt);
  EXPECT_TRUE(desktop.boxes().empty());
  desktop.ExpectBox(Answer::Ok);
  desktop.ExpectBox(Answer::Ok);
  EXPECT_EQ(ChooseAttachment(desktop), std::nullopt);  // 0 bytes
  EXPECT_EQ(ChooseAttachment(desktop), std::nullopt);  // not there
  // An empty file and a missing one are refused under different titles, so the order of the boxes
  // matters here.
  ASSERT_EQ(desktop.boxes().size(), 2u);
  EXPECT_EQ(desktop.boxes()[0].box.title, "Atachment Error !");
  EXPECT_EQ(desktop.boxes()[1].box.title, "Send Error !");

  const platform::FileDialogSpec spec = AttachFileDialog();
  EXPECT_EQ(spec.title, "Attach File");
  EXPECT_EQ(spec.file_name, "*.*");
  ASSERT_EQ(spec.filters.size(), 5u);
  EXPECT_EQ(spec.filters[0].description, "All Files (*.*)");
  EXPECT_EQ(spec.filters[4].description, "Programmes (*.EXE)");
  EXPECT_EQ(spec.filters[4].pattern, "*.exe");
}

// gtest builds a new fixture for each test, so files saved by one test never appear in another's
// list.
class SaveButtonTest : public ::testing::Test {
 protected:
  // The writer works on dir_ and desktop_, so the tests can check its files with FillFileList and
  // its boxes on the desktop.
  MailFileWriter Writer() { return {desktop_, dir_.path(), "ALICE", "1A2B3"}; }
  mail_testing::TempDir dir_;
  testing_support::ScriptedDesktop desktop_;
  store::CurrentMessage message_;
};

// SaveUnderCurrentName changes `current` in place: "memo" gains ".nts" and " NOTE.NTS " loses its
// blanks, while a name it cannot use stays as it was. On disk the name is upper case, so
// "memo.nts" is listed as MEMO.NTS.
TEST_F(SaveButtonTest, AValidNameIsWrittenOtherwiseTheDialogAsks) {
  struct Case {
    std::string current;
    SaveStep step;
    std::string after;
    std::vector<std::string> files;
  };
  // The rows share one directory and run in order, so `files` accumulates. The two rows that ask
  // for a name must add nothing to it.
  const Case cases[] = {
      {"memo", SaveStep::Written, "memo.nts", {"MEMO.NTS"}},
      {" NOTE.NTS ", SaveStep::Written, "NOTE.NTS", {"MEMO.NTS", "NOTE.NTS"}},
      {"[Untitled]", SaveStep::AskForName, "[Untitled]", {"MEMO.NTS", "NOTE.NTS"}},
      {"", SaveStep::AskForName, "", {"MEMO.NTS", "NOTE.NTS"}},  // after the send dialog was cancelled
  };
  for (const Case& c : cases) {
    std::string current = c.current;
    EXPECT_EQ(SaveUnderCurrentName(Writer(), message_, current, "Body", "Comment"), c.step) << c.current;
    EXPECT_EQ(current, c.after);
    EXPECT_EQ(FillFileList(dir_.path(), "*"), c.files) << c.current;
  }
  EXPECT_TRUE(desktop_.boxes().empty());
}

// Completeness is checked before the name is touched; a save that went ahead would have turned
// "memo" into "memo.nts".
TEST_F(SaveButtonTest, AnIncompleteMessageIsNeitherSavedNorRenamed) {
  desktop_.ExpectBox(Answer::Ok);
  std::string current = "memo";
  EXPECT_EQ(SaveUnderCurrentName(Writer(), message_, current, "   ", "Comment"), SaveStep::Incomplete);
  EXPECT_EQ(current, "memo");
  ASSERT_EQ(desktop_.boxes().size(), 1u);
  EXPECT_EQ(desktop_.boxes()[0].box.title, "Mail Incomplete !");

  desktop_.ExpectBox(Answer::Ok);
  EXPECT_EQ(BeginSaveAs(desktop_, current, "Body", ""), std::nullopt);
  EXPECT_EQ(desktop_.boxes().back().box.text, "Mail Requires A Comment.");
  EXPECT_TRUE(FillFileList(dir_.path(), "*").empty());
}

// BeginSaveAs returns the old name and leaves in `current` what the dialog starts from; EndSaveAs
// needs that old name afterwards. A name still empty at the end is replaced by the old one.
TEST_F(SaveButtonTest, SaveAsStartsFromAValidNameAndKeepsTheOldOneWhenNoneWasChosen) {
  // A message opened from MEMO.NTS: the dialog starts with its name.
  std::string current = "MEMO.NTS";
  std::optional<std::string> old = BeginSaveAs(desktop_, current, "Body", "Comment");
  ASSERT_TRUE(old);
  EXPECT_EQ(current, "MEMO.NTS");
  EXPECT_EQ(SaveDialogStartText(current), "MEMO.NTS");

  // A new message: the dialog starts with the pattern; its Cancel (run by
  // the window) leaves "[Untitled]", which the end keeps.
  current = "[Untitled]";
  old = BeginSaveAs(desktop_, current, "Body", "Comment");
  ASSERT_TRUE(old);
  EXPECT_EQ(*old, "[Untitled]");
  EXPECT_EQ(current, "");
  EXPECT_EQ(SaveDialogStartText(current), "*.nts");
  current = "[Untitled]";
  EndSaveAs(current, *old);
  EXPECT_EQ(current, "[Untitled]");

  // A dialog closed from its system menu may leave nothing: the old name returns.
  current.clear();
  EndSaveAs(current, "LETTER.NTS");
  EXPECT_EQ(current, "LETTER.NTS");
}

}  // namespace
}  // namespace mail
