// Composing in the window, with two users' programs on one temporary
// server: New Mail, the send dialog with its recipients, options and
// attachment, Cancel, Save and Save As, and the Open dialog with Delete File.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "text/hex_id.h"
#include "app/main_controller.h"
#include "fixture.h"
#include "mail/mail_files.h"
#include "net/names.h"
#include "scripted_desktop.h"
#include "session/startup.h"
#include "store/mail_file.h"
#include "temp_server.h"
#include "ui/mail_file_dialogs.h"
#include "ui/send_to_box.h"
#include "ui/widgets.h"

namespace {

namespace fs = std::filesystem;
using mail_testing::ReadFile;
using platform::Answer;

// What a mail directory holds beside the mailbox and its lock file.
std::vector<std::string> Names(const fs::path& directory) {
  // The directory iterator gives its entries in no set order, so the names are sorted before they
  // are returned; the tests compare the whole vector, and one file left over or missing makes them
  // fail. The extension test is case-sensitive: only upper-case ".BOX" and ".OWN" are left out.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const fs::path extension = entry.path().extension();
    if (extension != ".BOX" && extension != ".OWN") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Takes the white space off both ends, so that padded header fields and list rows compare equal to
// the bare name.
std::string Trimmed(const QString& text) { return text.trimmed().toStdString(); }

// GoogleTest builds a new fixture for each test, so each one gets its own server, users and mail
// directories and can rely on MAIL00.IN being the first message delivered. The programs are locals
// of the test body and therefore end before server_ is destroyed.
class ComposingTest : public ::testing::Test {
 protected:
  // SALES holds BOB and CAROL on purpose: picking BOB and the group together names BOB twice,
  // which the first test uses. ALICE sits at workstation A and BOB at B; CAROL is never logged in,
  // so her copies can be checked only in her directory.
  ComposingTest() {
    alice_ = server_.AddUser("ALICE");
    bob_ = server_.AddUser("BOB");
    carol_ = server_.AddUser("CAROL");
    server_.AddGroup("SALES", {"BOB", "CAROL"});
    server_.LoginWorkstation("A", "ALICE");
    server_.LoginWorkstation("B", "BOB");
    // This form of copy_file throws when it fails, so a missing help file ends the test here and
    // not later in the program's start.
    fs::copy_file(KESTREL_HELP_FILE, server_.volume() / "PUBLIC" / "KESTREL.HLP");
  }

  // One user's program, started on its workstation with its own desktop.
  class Program {
   public:
    Program(const testing_support::TempServer& server, std::string_view workstation)
        : client(server.Client(workstation)), controller(*client, desktop, server.Workstation(workstation), "kestrel") {
      // An expected nullopt means the start gave no value back. ASSERT cannot be used in a
      // constructor, so a failed start is recorded but the test body still runs.
      EXPECT_EQ(controller.Start(session::ShellArgument()), std::nullopt);
      // The tests take the broadcasts from the server themselves.
      controller.BroadcastTimer().stop();
    }
    // The body runs while desktop, client and controller are all still alive, so the controller
    // can end its program with everything it refers to in place. Ending without the question means
    // that no test has to script an answer for it.
    ~Program() { controller.EndWithoutQuestion(); }

    ui::MasterForm& Form() { return controller.Form(); }
    // Dereferences what the controller holds, so it may be called only while there is a session,
    // that is after the Start in the constructor.
    session::Session& Session() { return *controller.Session(); }
    const ui::MasterFormControls& Controls() { return controller.Form().Controls(); }

    // The order of these three members matters. The controller is built from *client and desktop,
    // so both must be declared before it; members are destroyed in reverse, so the controller goes
    // first. Moving controller up would hand it objects that are not yet constructed.
    testing_support::ScriptedDesktop desktop;
    std::unique_ptr<net::EmulatedNetWare> client;
    app::MainController controller;
  };

  std::unique_ptr<Program> Start(std::string_view workstation) {
    return std::make_unique<Program>(server_, workstation);
  }

  // File > New Mail, then the comment and the body as typed.
  static void Compose(Program& p, const QString& comment, const QString& body) {
    // New Mail has to come first, because it brings up the view that the two fields belong to. The
    // comment goes in key by key and so passes the field's key handling, while setPlainText
    // replaces the whole body at once.
    p.Form().Menus().NewMailMenu->trigger();
    QTest::keyClicks(p.Controls().MailCommentField, comment);
    p.Controls().Text1->setPlainText(body);
  }

  static void Pick(ui::SendToBox& dialog, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      // The match is on the start of the row and ignores case, so padding after a name does no
      // harm, but a name that begins another one takes whichever row comes first. A group needs
      // its "[Grp] " prefix. setSelected adds to the rows already selected. A failed ASSERT leaves
      // only Pick; the calling script goes on.
      const auto found = dialog.List1->findItems(QString::fromStdString(name), Qt::MatchStartsWith);
      ASSERT_FALSE(found.isEmpty()) << name;
      found.front()->setSelected(true);
    }
  }

  // Declared before the ids because the constructor fills them from this server's AddUser.
  testing_support::TempServer server_;
  net::ObjectId alice_ = 0, bob_ = 0, carol_ = 0;
};

// Follows one send with every option on: the dialog's state, ALICE's window and session
// afterwards, the files in three mail directories, the delivered bytes and the broadcast. BOB's
// program is started only so that his connection can receive the broadcast.
TEST_F(ComposingTest, AliceSendsToBobAndTheGroupWithAnAttachmentAcknowledgmentAndNotification) {
  auto alice = Start("A");
  auto bob = Start("B");
  const fs::path attachment = server_.root() / "REPORT.TXT";
  std::string attached_bytes;
  // Ten lines of 11 bytes and ninety of 12 make 110 + 1080 = 1190 bytes. That is a multiple of
  // neither 128 nor 640, so a partly filled last block is copied too.
  for (int i = 0; i < 100; ++i)
    attached_bytes += "figures " + std::to_string(i) + "\r\n";  // two 640-byte blocks and more
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program opens it. Binary mode keeps each "\r\n" as written.
  std::ofstream(attachment, std::ios::binary) << attached_bytes;

  Compose(*alice, QStringLiteral("Quarterly figures"), QStringLiteral("Dear all,\nthe figures are attached.\n\nAlice"));
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "[Untitled]");
  EXPECT_TRUE(alice->Form().MailViewShows());

  // Declared outside the script because the signal handler writes to it while the dialog lives and
  // the test reads it after the dialog has closed.
  QStringList captions;
  // The script must be queued before the Send button is clicked: the click runs the dialog, and
  // this function plays the user in it. What it returns is taken as the dialog's result. The name
  // says which dialog is expected.
  alice->desktop.ExpectDialog("SendToBox", [&](platform::ModalDialog& modal) {
    // A cast to a reference throws std::bad_cast if another kind of dialog arrives, so the script
    // cannot go on with the wrong one.
    auto& dialog = dynamic_cast<ui::SendToBox&>(modal);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Send Mail To User"));
    EXPECT_FALSE(dialog.CheckAck->isChecked());
    EXPECT_FALSE(dialog.CheckNoti->isChecked());
    EXPECT_FALSE(dialog.CheckAtt->isChecked());
    EXPECT_EQ(dialog.FileSpec->text(), QStringLiteral("[ No Attachments ]"));
    // The recipient table one to one, in table order, nothing selected.
    std::vector<std::string> listed;
    for (int row = 0; row < dialog.List1->count(); ++row) listed.push_back(Trimmed(dialog.List1->item(row)->text()));
    EXPECT_EQ(listed,
              (std::vector<std::string>{"ALICE", "BOB", "CAROL", "SUPERVISOR", "[Grp] EVERYONE", "[Grp] SALES"}));
    EXPECT_TRUE(dialog.List1->selectedItems().isEmpty());

    // BOB is now named twice, by himself and as a member of SALES. The recipient ids, the single
    // MAIL00.IN and the single broadcast checked below show that he is still served once.
    Pick(dialog, {"BOB", "[Grp] SALES"});
    dialog.CheckAck->click();
    dialog.CheckNoti->click();
    // The answer has to be queued before the box is clicked, since the click itself asks for the
    // file.
    alice->desktop.file_dialog_answers.push_back(attachment.string());
    dialog.CheckAtt->click();
    EXPECT_TRUE(dialog.CheckAtt->isChecked());
    EXPECT_EQ(dialog.FileSpec->text(), QStringLiteral("REPORT.TXT"));

    // Connected after the first title was checked, so the list holds only the changes made during
    // the send. Exactly one is expected.
    QObject::connect(&dialog, &QWidget::windowTitleChanged, [&](const QString& title) { captions << title; });
    dialog.Ok->click();
    EXPECT_FALSE(dialog.isVisible());
    return dialog.result();
  });
  alice->Controls().SendMailButton->click();

  // Exhausted shows that every queued dialog and answer was used; the empty box list shows that
  // the send put up no message of its own.
  EXPECT_TRUE(alice->desktop.Exhausted());
  EXPECT_TRUE(alice->desktop.boxes().empty());
  EXPECT_EQ(captions, QStringList{QStringLiteral("Sending Mail Messages......")});
  EXPECT_FALSE(alice->desktop.busy());
  EXPECT_FALSE(alice->Form().MailViewShows());  // back to the idle look
  // A finished send leaves the name at "[Untitled]", whereas cancelling the send dialog of a new
  // message empties it, as the next test shows.
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "[Untitled]");
  // Each id is followed by a blank, the last one too, so the expected text ends with a blank. BOB
  // stands in it once.
  EXPECT_EQ(alice->Session().reading.message.RecipientIds, text::HexId8(bob_) + " " + text::HexId8(carol_) + " ");
  // No outgoing file is left behind in ALICE's directory; the send is noted for a recall.
  EXPECT_EQ(Names(server_.MailDir(alice_)), std::vector<std::string>{text::HexId(alice_) + ".SNT"});

  // BOB got exactly one message (picked by name and through the group).
  ASSERT_EQ(Names(server_.MailDir(bob_)), std::vector<std::string>{"MAIL00.IN"});
  EXPECT_EQ(Names(server_.MailDir(carol_)), std::vector<std::string>{"MAIL00.IN"});
  const fs::path delivered = server_.MailDir(bob_) / "MAIL00.IN";
  // The delivered file is read back through the store with the recipient's id, not the sender's,
  // just as BOB would read it.
  store::CurrentMessage read;
  const store::ReadMailResult result = store::ReadMailFile(read, delivered, text::HexId(bob_));
  ASSERT_TRUE(result.loaded());
  // The editor's "\n" line ends have become "\r\n" in the file.
  EXPECT_EQ(read.text, "Dear all,\r\nthe figures are attached.\r\n\r\nAlice");
  EXPECT_EQ(Trimmed(QString::fromStdString(read.header.Comment())), "Quarterly figures");
  EXPECT_EQ(Trimmed(QString::fromStdString(read.header.SenderName())), "ALICE");
  // The field is a number, and only zero or not zero matters here.
  EXPECT_NE(read.header.AckRequested(), 0);
  EXPECT_EQ(Trimmed(QString::fromStdString(read.header.AttachmentName())), "REPORT.TXT");
  ASSERT_EQ(read.header.AttachmentLength(), static_cast<double>(attached_bytes.size()));
  const std::string bytes = ReadFile(delivered);
  // The attachment starts after the body records and one further record of 128 bytes. With one
  // body record, for example, that is 128 * (1 + 1) = byte 256. Because substr then takes
  // everything to the end of the file, the comparison also proves that no padding follows the
  // attachment.
  const auto offset = static_cast<std::size_t>(128 * (read.header.BodyRecordCount() + 1));
  EXPECT_EQ(bytes.substr(offset), attached_bytes);

  // The broadcast reached BOB's connection.
  std::vector<std::string> broadcasts;
  // The messages are still waiting at the client because Program stopped the timer that would have
  // collected them.
  for (const net::BroadcastMessage& message : bob->client->TakeBroadcastMessages()) broadcasts.push_back(message.text);
  EXPECT_EQ(broadcasts, std::vector<std::string>{"You Have Received New Mail From User ALICE"});
}

TEST_F(ComposingTest, CancellingTheSendDialogKeepsTheTextAndTheNextSaveAsksForAName) {
  auto alice = Start("A");
  Compose(*alice, QStringLiteral("Draft"), QStringLiteral("Not ready yet"));
  // Both files lie in the server's root, outside the mail directories, so they do not turn up in
  // the lists that Names gives.
  const fs::path empty = server_.root() / "EMPTY.TXT";
  const fs::path note = server_.root() / "NOTE.TXT";
  // Opening the stream is enough to create the file; nothing is written, so it has length zero.
  std::ofstream(empty, std::ios::binary).flush();
  std::ofstream(note, std::ios::binary) << "note";
  // Answers are used in order: the first click on the attachment box gets the empty file, the
  // second gets NOTE.TXT. The third click clears the box and asks for nothing, so two answers are
  // enough.
  alice->desktop.file_dialog_answers = {empty.string(), note.string()};
  alice->desktop.ExpectBox(Answer::Ok);  // the empty attachment
  alice->desktop.ExpectBox(Answer::Ok);  // nobody picked
  alice->desktop.ExpectDialog("SendToBox", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SendToBox&>(modal);
    // This script works the dialog without running Exec, so it has to show it itself. Otherwise
    // the check that the dialog is still visible after the refused OK could not hold.
    dialog.show();
    // A refused attachment clears the box again; a good one shows its name
    // until the box is cleared.
    dialog.CheckAtt->click();
    EXPECT_FALSE(dialog.CheckAtt->isChecked());
    EXPECT_EQ(dialog.FileSpec->text(), QStringLiteral("[ No Attachments ]"));
    dialog.CheckAtt->click();
    EXPECT_EQ(dialog.FileSpec->text(), QStringLiteral("NOTE.TXT"));
    dialog.CheckAtt->click();
    EXPECT_EQ(dialog.FileSpec->text(), QStringLiteral("[ No Attachments ]"));
    // OK with nobody picked is refused and the dialog stays.
    dialog.Ok->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Send Mail To User"));
    // Somebody is picked before the cancel, so that the empty RecipientIds below proves that the
    // choice was dropped and not just that there was none.
    Pick(dialog, {"BOB"});
    QTest::keyClick(&dialog, Qt::Key_Escape);  // presses Cancel
    EXPECT_FALSE(dialog.isVisible());
    return dialog.result();
  });
  alice->Controls().SendMailButton->click();
  EXPECT_TRUE(alice->desktop.Exhausted());
  EXPECT_TRUE(alice->Form().MailViewShows());
  EXPECT_EQ(alice->Controls().Text1->toPlainText(), QStringLiteral("Not ready yet"));
  EXPECT_EQ(alice->Controls().MailCommentField->text(), QStringLiteral("Draft"));
  // The cancel has emptied the name while text and comment stay. That empty name is what makes the
  // Save below ask for one.
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "");
  EXPECT_EQ(alice->Session().reading.message.RecipientIds, "");
  EXPECT_EQ(Names(server_.MailDir(bob_)), std::vector<std::string>{});
  // An ASSERT, because the next lines index the list and would read past its end if a box were
  // missing. The boxes are kept in the order they were shown.
  ASSERT_EQ(alice->desktop.boxes().size(), 2u);
  EXPECT_EQ(alice->desktop.boxes()[0].box.title, "Atachment Error !");
  EXPECT_EQ(alice->desktop.boxes()[1].box.text, "No Names Selected !");

  // Save now has no name: the Save As dialog asks, starting from the pattern.
  alice->desktop.ExpectDialog("SaveMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SaveMailFile&>(modal);
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("*.nts"));
    EXPECT_EQ(dialog.Text1->selectedText(), QStringLiteral("*.nts"));
    dialog.Text1->setText(QStringLiteral("memo"));
    dialog.OkButton->click();
    return dialog.result();
  });
  alice->Controls().SaveMailButton->click();
  EXPECT_TRUE(alice->desktop.Exhausted());
  // A typed name without an extension gets ".NTS" added but keeps its own case in the session and
  // in the field, while the file on disk is upper-case: "memo" gives "memo.NTS" here and MEMO.NTS
  // in the directory.
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "memo.NTS");
  EXPECT_EQ(alice->Controls().MailFileNameField->text(), QStringLiteral("memo.NTS"));
  EXPECT_EQ(Names(server_.MailDir(alice_)), std::vector<std::string>{"MEMO.NTS"});

  // Saving again writes the same file without asking.
  alice->Controls().Text1->setPlainText(QStringLiteral("Ready now"));
  alice->Form().Menus().SaveMailMenu->trigger();
  store::CurrentMessage read;
  ASSERT_TRUE(store::ReadMailFile(read, server_.MailDir(alice_) / "MEMO.NTS", text::HexId(alice_)).loaded());
  EXPECT_EQ(read.text, "Ready now");
  // The two boxes are those from the send dialog, so neither save put up one.
  EXPECT_EQ(alice->desktop.boxes().size(), 2u);  // nothing more
}

// The comment is empty and the body is only blanks, yet a single box comes up, and it speaks of
// the comment. No send dialog is scripted, and the name stays "[Untitled]", unlike after a
// cancelled dialog.
TEST_F(ComposingTest, AnIncompleteMessageIsRefusedBeforeTheDialog) {
  auto alice = Start("A");
  Compose(*alice, QString(), QStringLiteral("   "));
  alice->desktop.ExpectBox(Answer::Ok);
  alice->Controls().SendMailButton->click();
  ASSERT_EQ(alice->desktop.boxes().size(), 1u);
  EXPECT_EQ(alice->desktop.boxes()[0].box.text, "Mail Requires A Comment.");
  EXPECT_EQ(alice->desktop.boxes()[0].box.title, "Mail Incomplete !");
  EXPECT_TRUE(alice->Form().MailViewShows());
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "[Untitled]");
}

// Takes one file through its whole life: saved, opened, overwritten and deleted. Each part builds
// on the file and the closed view that the part before it left, so the parts cannot be reordered.
TEST_F(ComposingTest, OpenSaveAsAndDeleteFileOnTheMailDirectory) {
  auto alice = Start("A");
  Compose(*alice, QStringLiteral("Plans"), QStringLiteral("First plan"));
  // Save As on a new message, cancelled: the message stays untitled.
  alice->desktop.ExpectDialog("SaveMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SaveMailFile&>(modal);
    dialog.Text1->setText(QStringLiteral("cancelled"));
    dialog.CancelButton->click();
    return dialog.result();
  });
  alice->Form().Menus().SaveMailAsMenu->trigger();
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "[Untitled]");
  // Save As with an emptied name and OK stays open; then a name is given.
  alice->desktop.ExpectDialog("SaveMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SaveMailFile&>(modal);
    dialog.Text1->clear();
    dialog.OkButton->click();
    // OK on an empty name must not accept the dialog. The same dialog object then takes the second
    // name, so one script covers both tries.
    EXPECT_TRUE(dialog.result() != QDialog::Accepted);
    dialog.Text1->setText(QStringLiteral("PLANS.NTS"));
    dialog.OkButton->click();
    return dialog.result();
  });
  alice->Form().Menus().SaveMailAsMenu->trigger();
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "PLANS.NTS");
  alice->Controls().CloseEditButton->click();
  EXPECT_FALSE(alice->Form().MailViewShows());

  // Open: a name that is not listed gives the error box and the dialog stays;
  // the lower-case name is found once upper-cased.
  alice->desktop.ExpectBox(Answer::Ok);
  alice->desktop.ExpectDialog("OpenMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::OpenMailFile&>(modal);
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("*.nts"));
    // Only the star is selected here, while the Save As dialog selects all of "*.nts". Typing
    // "memo" over the star would thus give "memo.nts".
    EXPECT_EQ(dialog.Text1->selectedText(), QStringLiteral("*"));
    EXPECT_EQ(dialog.List1->count(), 1);
    // Open adds no extension, unlike Save As: "PLANS" is looked up as it stands and not found,
    // although PLANS.NTS is in the list.
    dialog.Text1->setText(QStringLiteral("PLANS"));
    dialog.OkButton->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.Text1->setText(QStringLiteral("plans.nts"));
    dialog.OkButton->click();
    return dialog.result();
  });
  alice->Form().Menus().OpenMailMenu->trigger();
  ASSERT_EQ(alice->desktop.boxes().size(), 1u);
  EXPECT_EQ(alice->desktop.boxes()[0].box.text, "PLANS\r\nCannot Find This File.\r\n\r\nPlease Verify Given Filename.");
  EXPECT_EQ(alice->desktop.boxes()[0].box.title, "Error !");
  // The session holds the upper-case name of the listed file and not the "plans.nts" that was
  // typed.
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "PLANS.NTS");
  EXPECT_TRUE(alice->Form().MailViewShows());
  EXPECT_EQ(alice->Controls().Text1->toPlainText(), QStringLiteral("First plan"));
  EXPECT_EQ(alice->Controls().MailCommentField->text(), QStringLiteral("Plans"));
  EXPECT_EQ(alice->Controls().MailFileNameField->text(), QStringLiteral("PLANS.NTS"));

  // Save As on the opened file starts with its name selected; OK overwrites it.
  alice->Controls().Text1->setPlainText(QStringLiteral("Second plan"));
  alice->desktop.ExpectDialog("SaveMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SaveMailFile&>(modal);
    EXPECT_EQ(dialog.Text1->selectedText(), QStringLiteral("PLANS.NTS"));
    dialog.OkButton->click();
    return dialog.result();
  });
  alice->Form().Menus().SaveMailAsMenu->trigger();
  store::CurrentMessage read;
  // Read from the disk and not from the window, so that the overwrite itself is proved.
  ASSERT_TRUE(store::ReadMailFile(read, server_.MailDir(alice_) / "PLANS.NTS", text::HexId(alice_)).loaded());
  EXPECT_EQ(read.text, "Second plan");
  alice->Form().Menus().CloseEditMenu->trigger();
  EXPECT_FALSE(alice->Form().MailViewShows());

  // Delete File: the typed lower-case name does nothing; the listed entry is
  // deleted after Yes, and the list is filled again.
  alice->desktop.ExpectBox(Answer::Yes);
  alice->desktop.ExpectDialog("OpenMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::OpenMailFile&>(modal);
    // OK accepted this same lower-case name above, but Delete File does not match it. The count
    // stays at 1, and the one queued Yes is left for the real deletion.
    dialog.Text1->setText(QStringLiteral("plans.nts"));
    dialog.DeleteFileButton->click();
    EXPECT_EQ(dialog.List1->count(), 1);
    // Choosing a row copies its name into the text box, which is where Delete File then finds an
    // exact match.
    dialog.List1->setCurrentRow(0);
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("PLANS.NTS"));
    dialog.DeleteFileButton->click();
    EXPECT_EQ(dialog.List1->count(), 0);
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("*.nts"));
    dialog.CancelButton->click();
    return dialog.result();
  });
  alice->Form().Menus().OpenMailMenu->trigger();
  EXPECT_TRUE(alice->desktop.Exhausted());
  // The list still holds the "Cannot Find" box from the first Open, so the last entry is the one
  // to look at.
  EXPECT_EQ(alice->desktop.boxes().back().box.title, "Delete File !");
  EXPECT_EQ(Names(server_.MailDir(alice_)), std::vector<std::string>{});
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "");
  EXPECT_FALSE(alice->Form().MailViewShows());
}

TEST_F(ComposingTest, AMailFileThatCannotBeReadIsToldAndNotShown) {
  // The file is put straight into the directory, past the program, so that the dialog lists it
  // although its content is no message.
  std::ofstream(server_.MailDir(alice_) / "BROKEN.NTS", std::ios::binary) << "not a message";
  auto alice = Start("A");
  alice->desktop.ExpectBox(Answer::Ok);
  alice->desktop.ExpectDialog("OpenMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::OpenMailFile&>(modal);
    dialog.List1->setCurrentRow(0);
    dialog.OkButton->click();
    return dialog.result();
  });
  alice->Form().Menus().OpenMailMenu->trigger();
  ASSERT_EQ(alice->desktop.boxes().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix. The reason inside the brackets is left open, and the full text is printed if the test
  // fails.
  EXPECT_EQ(alice->desktop.boxes()[0].box.text.rfind("Mail File Could Not Be Read: BROKEN.NTS (", 0), 0u)
      << alice->desktop.boxes()[0].box.text;
  EXPECT_EQ(alice->desktop.boxes()[0].box.title, "File Error !");
  EXPECT_FALSE(alice->Form().MailViewShows());
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "");
}

TEST_F(ComposingTest, TheFileNameBoxRefusesCharactersNoNameCanHold) {
  auto alice = Start("A");
  alice->desktop.ExpectDialog("OpenMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::OpenMailFile&>(modal);
    dialog.Text1->clear();
    // Fourteen keys go in and eleven characters stay. The keys must really be typed: the program
    // itself puts "*.nts" in this box, so the star is refused as a key and not as content.
    // Backspace passes the same check.
    QTest::keyClicks(dialog.Text1, QStringLiteral("my memo*.n?ts:"));
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("mymemo.nts:"));
    QTest::keyClick(dialog.Text1, Qt::Key_Backspace);
    EXPECT_EQ(dialog.Text1->text(), QStringLiteral("mymemo.nts"));
    dialog.CancelButton->click();
    return dialog.result();
  });
  alice->Form().Menus().OpenMailMenu->trigger();
  EXPECT_EQ(alice->desktop.beeps(), 3);  // the blank, '*', '?' refused; ':' passes
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "");
}

// A reply continues the reading pass whether it is sent or dropped.
TEST_F(ComposingTest, AReplyGoesOnToTheNextReceivedMessageOrBackToTheIdleLook) {
  auto alice = Start("A");
  auto bob = Start("B");
  // BOB's program sends two messages: ALICE replies to the first, the second waits.
  for (const QString& comment : {QStringLiteral("First"), QStringLiteral("Next one")}) {
    Compose(*bob, comment,
            comment == QStringLiteral("First") ? QStringLiteral("First message") : QStringLiteral("Second message"));
    // Queued anew on each round, since a script serves one dialog. The order of the rounds decides
    // the file names: "First" becomes MAIL00.IN and "Next one" MAIL01.IN.
    bob->desktop.ExpectDialog("SendToBox", [&](platform::ModalDialog& modal) {
      auto& dialog = dynamic_cast<ui::SendToBox&>(modal);
      Pick(dialog, {"ALICE"});
      dialog.Ok->click();
      return dialog.result();
    });
    bob->Controls().SendMailButton->click();
  }
  ASSERT_EQ(Names(server_.MailDir(alice_)), (std::vector<std::string>{"MAIL00.IN", "MAIL01.IN"}));
  // The pass shows the first (a pass deletes only the files it read); the
  // menu is enabled as the next mail count would.
  alice->Form().Menus().ReadMailMenu->setEnabled(true);
  // Triggering a disabled QAction does nothing, so without the line above no pass would start.
  alice->Form().Menus().ReadMailMenu->trigger();
  ASSERT_EQ(alice->Controls().Text1->toPlainText(), QStringLiteral("First message"));

  // Sets up a reply by hand in the three places that have to agree: the view, the session's file
  // name and the sender in the message header. The header's name is the one that the send dialog
  // picks in advance.
  const auto begin_reply = [&] {
    ui::MailViewContent view;
    view.kind = ui::MailViewKind::Reply;
    view.mail_file_name = "[Reply]";
    view.comment = "Re: First";
    alice->Form().ShowMailView(view);
    alice->Session().reading.CurrentMailFile = "[Reply]";
    alice->Session().reading.message.header.SetSenderName("BOB");
    alice->Controls().Text1->setPlainText(QStringLiteral("My answer"));
  };
  begin_reply();
  // setPlainText leaves the cursor at the start of the text, so the typed character lands in front
  // of the answer.
  QTest::keyClicks(alice->Controls().Text1, QStringLiteral("!"));  // a reply takes typing
  EXPECT_EQ(alice->Controls().Text1->toPlainText(), QStringLiteral("!My answer"));

  // The send dialog starts with the sender picked; its Cancel keeps the reply.
  alice->desktop.ExpectDialog("SendToBox", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SendToBox&>(modal);
    const QList<QListWidgetItem*> picked = dialog.List1->selectedItems();
    EXPECT_EQ(picked.size(), 1);
    // The check before it only records a failure, so front() on an empty list has to be kept from
    // running.
    if (!picked.isEmpty()) {
      EXPECT_EQ(Trimmed(picked.front()->text()), "BOB");
    }
    dialog.Cancel->click();
    return dialog.result();
  });
  alice->Controls().SendMailButton->click();
  // Unlike a new message, whose name is emptied by this cancel, a reply keeps its "[Reply]" and
  // can be sent or dropped afterwards.
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "[Reply]");
  EXPECT_TRUE(alice->Form().MailViewShows());

  // Cancel drops the reply and shows the next received message, which takes no typing.
  alice->Controls().CloseEditButton->click();
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "[NewMail]");
  EXPECT_TRUE(alice->Form().MailViewShows());
  EXPECT_EQ(alice->Controls().Text1->toPlainText(), QStringLiteral("Second message"));
  EXPECT_EQ(alice->Controls().MailFromField->text(), QStringLiteral("BOB"));
  QTest::keyClicks(alice->Controls().Text1, QStringLiteral("typed over"));
  EXPECT_EQ(alice->Controls().Text1->toPlainText(), QStringLiteral("Second message"));

  // A reply sent to the last waiting message ends the pass: the idle look.
  begin_reply();
  alice->desktop.ExpectDialog("SendToBox", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SendToBox&>(modal);
    // Nobody is picked in this script. OK goes through because the sender is already selected.
    dialog.Ok->click();
    return dialog.result();
  });
  alice->Controls().SendMailButton->click();
  EXPECT_TRUE(alice->desktop.Exhausted());
  EXPECT_FALSE(alice->Form().MailViewShows());
  // Beside the senders' notes of their sends: the reply waits, ALICE's message was read and not kept.
  EXPECT_EQ(Names(server_.MailDir(bob_)), (std::vector<std::string>{text::HexId(bob_) + ".SNT", "MAIL00.IN"}));
  // Both MAIL00.IN and MAIL01.IN are gone: the pass has removed the messages that were read, and
  // only the note of the sent reply remains.
  EXPECT_EQ(Names(server_.MailDir(alice_)), std::vector<std::string>{text::HexId(alice_) + ".SNT"});
}

// The whole send from the keyboard, as a user of the old program worked it.
TEST_F(ComposingTest, TheSendFromTheKeyboardAlone) {
  auto alice = Start("A");
  ui::MasterForm& form = alice->Form();
  // Qt has no focus widget while no window is active, and all the keys below go to the focus
  // widget, so the window must be active before the first of them.
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const fs::path attachment = server_.root() / "NOTE.TXT";
  std::ofstream(attachment, std::ios::binary) << "attached";

  // Alt+F opens the File menu, N chooses New Mail.
  QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
  // The menu opens through the event loop, so the test waits for it; the next key goes to the menu
  // itself and not to the form.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Menus().FileMenu->isVisible(); }));
  QTest::keyClick(form.Menus().FileMenu, Qt::Key_N);
  ASSERT_EQ(alice->Session().reading.CurrentMailFile, "[Untitled]");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == alice->Controls().MailCommentField; }));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Keys"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), alice->Controls().Text1);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Typed"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("body"));

  std::vector<QString> focus_order;
  alice->desktop.file_dialog_answers.push_back(attachment.string());
  alice->desktop.ExpectDialog("SendToBox", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SendToBox&>(modal);
    // Falls back to the dialog when nothing has the focus, so that no key is ever sent to a null
    // widget.
    const auto focused = [&]() -> QWidget* {
      QWidget* widget = QApplication::focusWidget();
      return widget != nullptr ? widget : &dialog;
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      QTest::keyClick(focused(), k, modifiers);
    };
    const auto note_focus = [&] { focus_order.push_back(focused()->objectName()); };
    // Exec blocks until the dialog closes, so the keys are queued first and run inside its event
    // loop. The helpers captured by reference stay valid because the script does not return before
    // Exec does. With the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&] {
      if (!QTest::qWaitFor([&] {
            return QApplication::focusWidget() != nullptr && QApplication::focusWidget()->window() == &dialog;
          })) {
        ADD_FAILURE() << "the send dialog never took the focus";
        // Without this the dialog would stay open and Exec would never return, so the test would
        // hang instead of failing.
        dialog.reject();
        return;
      }
      note_focus();
      key(Qt::Key_Space);  // CheckAck
      key(Qt::Key_Tab);
      note_focus();
      key(Qt::Key_Space);  // CheckNoti
      key(Qt::Key_Tab);
      note_focus();
      key(Qt::Key_Space);  // CheckAtt: the Attach File dialog answers NOTE.TXT
      key(Qt::Key_Tab);    // FileSpec shows only: the list is next
      note_focus();
      QTest::keyClicks(focused(), QStringLiteral("B"));  // moves to BOB, picks nobody
      // 150 ms is well below Qt's usual 400 ms for keys that belong to one list search, so the
      // Space below arrives while the search for "B" is still fresh.
      QTest::qWait(150);
      key(Qt::Key_Space);  // picks BOB, although typed soon after the letter
      // Waits until that search has run out, so that "CA" starts a new one and is not added to the
      // "B".
      QTest::qWait(QApplication::keyboardInputInterval() + 100);
      QTest::keyClicks(focused(), QStringLiteral("CA"));  // moves to CAROL
      key(Qt::Key_Space);
      key(Qt::Key_Down);  // SUPERVISOR: moved to, not picked
      key(Qt::Key_Tab);
      note_focus();
      key(Qt::Key_Tab);
      note_focus();
      // From Cancel, one step back is Ok and the second is the list, so Return is tried away from
      // the buttons.
      key(Qt::Key_Backtab, Qt::ShiftModifier);
      key(Qt::Key_Backtab, Qt::ShiftModifier);  // back in the list
      key(Qt::Key_Return);                      // Enter presses OK wherever the focus is
    });
    return modal.Exec();
  });
  // A button's access key clicks it a moment after the press, as it shows.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);  // "Sen&d"
  // The access key returns before its click has run, so the result is waited for and not checked
  // at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return alice->desktop.Exhausted() && !form.MailViewShows(); }));

  EXPECT_TRUE(alice->desktop.Exhausted());
  // FileSpec is missing from the order because it takes no focus.
  EXPECT_EQ(focus_order,
            (std::vector<QString>{QStringLiteral("CheckAck"), QStringLiteral("CheckNoti"), QStringLiteral("CheckAtt"),
                                  QStringLiteral("List1"), QStringLiteral("Ok"), QStringLiteral("Cancel")}));
  EXPECT_FALSE(form.MailViewShows());
  // SUPERVISOR is absent although the cursor was on that row last: moving with the arrow key does
  // not select.
  EXPECT_EQ(alice->Session().reading.message.RecipientIds, text::HexId8(bob_) + " " + text::HexId8(carol_) + " ");
  ASSERT_EQ(Names(server_.MailDir(bob_)), std::vector<std::string>{"MAIL00.IN"});
  store::CurrentMessage read;
  ASSERT_TRUE(store::ReadMailFile(read, server_.MailDir(bob_) / "MAIL00.IN", text::HexId(bob_)).loaded());
  EXPECT_EQ(read.text, "Typed\r\nbody");
  EXPECT_EQ(Trimmed(QString::fromStdString(read.header.Comment())), "Keys");
  EXPECT_NE(read.header.AckRequested(), 0);
  EXPECT_EQ(Trimmed(QString::fromStdString(read.header.AttachmentName())), "NOTE.TXT");
  std::vector<std::string> broadcasts;
  // BOB has no program running here. The fixture has logged workstation B in, and a client made
  // after the send still finds the broadcast waiting for that connection.
  auto bob_client = server_.Client("B");
  for (const net::BroadcastMessage& message : bob_client->TakeBroadcastMessages()) broadcasts.push_back(message.text);
  EXPECT_EQ(broadcasts, std::vector<std::string>{"You Have Received New Mail From User ALICE"});
}

// The mail file dialogs from the keyboard: Alt+F then O or A, Tab in the
// designed order, Enter for OK, Escape for Cancel.
TEST_F(ComposingTest, TheMailFileDialogsFromTheKeyboard) {
  {
    // The file to open is written by the save function itself, with a desktop of its own, so
    // nothing of it shows in the desktop that ALICE's program gets below.
    testing_support::ScriptedDesktop quiet;
    store::CurrentMessage saved;
    ASSERT_TRUE(mail::SaveComposedMail({quiet, server_.MailDir(alice_), "ALICE", text::HexId(alice_)}, saved,
                                       "MEMO.NTS", "Kept for later", "Memo"));
  }

  auto alice = Start("A");
  ui::MasterForm& form = alice->Form();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // The window is made active again on every call because a dialog run in between has taken the
  // activation away. A failed ASSERT leaves only this lambda; the test goes on to its own checks.
  const auto menu_key = [&](Qt::Key key) {
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Menus().FileMenu->isVisible(); }));
    QTest::keyClick(form.Menus().FileMenu, key);
  };

  // The dialog's file name box has the focus once the dialog runs.
  const auto focused_on = [](QDialog& dialog, QWidget* box) {
    // On a timeout the dialog is rejected, which lets the blocking Exec return, and the false
    // tells the script to send no keys.
    if (QTest::qWaitFor([&] { return QApplication::focusWidget() == box; })) return true;
    ADD_FAILURE() << "the file name box did not take the focus";
    dialog.reject();
    return false;
  };

  std::vector<QString> focus_order;
  alice->desktop.ExpectDialog("OpenMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::OpenMailFile&>(modal);
    QTimer::singleShot(0, &dialog, [&] {
      if (!focused_on(dialog, dialog.Text1)) return;
      // Five Tabs give six names with the one after the loop. The sixth is Text1 again, which
      // proves that the order closes into a ring.
      for (int i = 0; i < 5; ++i) {
        focus_order.push_back(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      focus_order.push_back(QApplication::focusWidget()->objectName());
      // Selects the whole "*.nts", so that the typed name replaces all of it and not only the
      // star.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("memo.nts"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    return modal.Exec();
  });
  menu_key(Qt::Key_O);
  EXPECT_TRUE(alice->desktop.Exhausted());
  // Delete File comes after Cancel in the order, and List1 directly after the name box.
  EXPECT_EQ(focus_order, (std::vector<QString>{QStringLiteral("Text1"), QStringLiteral("List1"),
                                               QStringLiteral("OkButton"), QStringLiteral("CancelButton"),
                                               QStringLiteral("DeleteFileButton"), QStringLiteral("Text1")}));
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "MEMO.NTS");
  EXPECT_EQ(alice->Controls().Text1->toPlainText(), QStringLiteral("Kept for later"));

  // Save As by Alt+F, A starts with the file's name; Escape leaves it.
  alice->desktop.ExpectDialog("SaveMailFile", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SaveMailFile&>(modal);
    QTimer::singleShot(0, &dialog, [&] {
      if (!focused_on(dialog, dialog.Text1)) return;
      EXPECT_EQ(dialog.Text1->selectedText(), QStringLiteral("MEMO.NTS"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    return modal.Exec();
  });
  menu_key(Qt::Key_A);
  EXPECT_TRUE(alice->desktop.Exhausted());
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "MEMO.NTS");
}

// Here Escape reaches a dialog that is running in Exec; the earlier cancel test sends it to one
// that is merely shown.
TEST_F(ComposingTest, EscapeCancelsTheRunningSendDialog) {
  auto alice = Start("A");
  Compose(*alice, QStringLiteral("Draft"), QStringLiteral("Text"));
  alice->desktop.ExpectDialog("SendToBox", [&](platform::ModalDialog& modal) {
    auto& dialog = dynamic_cast<ui::SendToBox&>(modal);
    QTimer::singleShot(0, &dialog, [&] {
      if (!QTest::qWaitForWindowActive(&dialog)) return;
      // Row 1 is BOB, since the list begins with ALICE. He is selected so that the empty
      // RecipientIds and his empty directory below show that the choice was dropped.
      dialog.List1->item(1)->setSelected(true);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    return modal.Exec();
  });
  alice->Controls().SendMailButton->click();
  EXPECT_TRUE(alice->desktop.Exhausted());
  EXPECT_TRUE(alice->Form().MailViewShows());
  EXPECT_EQ(alice->Session().reading.CurrentMailFile, "");
  EXPECT_EQ(alice->Session().reading.message.RecipientIds, "");
  EXPECT_EQ(Names(server_.MailDir(bob_)), std::vector<std::string>{});
}

}  // namespace
