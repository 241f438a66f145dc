// A started session: the mail status, help, closing and the restart for
// another preferred server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "session/mail_status.h"
#include "session/startup.h"
#include "session_fixture.h"
#include "settings/profile.h"
#include "store/mailbox.h"

namespace session {
namespace {

namespace fs = std::filesystem;
using session_testing::SessionServer;
using session_testing::Station;

// Starts a complete session for ALICE before each test, through the same Start call the start-up
// tests use.
class RunningSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The id is kept because the mail directory is looked up by it.
    id_ = server_.AddUser("ALICE");
    server_.AddUser("BOB");
    station_ = &server_.LoginStation("ALICE");
    StartUpResult started = station_->Start();
    // A fatal failure in SetUp keeps the test body from running, so the tests may use session_
    // without checking it.
    ASSERT_TRUE(started);
    session_ = std::move(started.session);
  }
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before the next count.
  void Drop(const std::string& name) { std::ofstream(server_.MailDir(id_) / name) << "mail"; }

  SessionServer server_;
  net::ObjectId id_ = 0;
  // Not owned; it points to the station that server_ returned.
  Station* station_ = nullptr;
  // Declared after server_ so that it is destroyed first, ending the session while the server and
  // its station still exist.
  std::unique_ptr<Session> session_;
};

// A number that is not negative has a blank where the sign would be. The second line adds a fixed
// blank of its own, so 12 is preceded by two blanks, while -1 starts its line directly.
TEST(MailerInfoTest, EachNumberFollowsABlankOrItsSign) {
  EXPECT_EQ(MailerInfoText(0, 0), " 0 Mail Messages Waiting.\r\n  0 Archived Mail Messages.");
  EXPECT_EQ(MailerInfoText(3, 12), " 3 Mail Messages Waiting.\r\n  12 Archived Mail Messages.");
  EXPECT_EQ(MailerInfoText(-1, 5), "-1 Mail Messages Waiting.\r\n  5 Archived Mail Messages.");
}

TEST_F(RunningSession, CountsWaitingFilesAndEnablesTheReadMenus) {
  struct Step {
    const char* drop;  // file added before the count, or null
    int waiting;
  };
  EXPECT_EQ(CheckIncomingMail(*session_, false).MailerInfo, " 0 Mail Messages Waiting.\r\n  0 Archived Mail Messages.");
  fs::create_directory(server_.MailDir(id_) / "MAIL07.IN");  // a directory is no mail
  Drop("MAIL1.IN");                                          // one digit: not the pattern
  Drop("~DLV0001.TMP");                                      // a delivery under way
  // The first step drops nothing and still expects 0, which shows that the three entries made
  // above are ignored. MAILAB.IN then counts, so the two characters after MAIL need not be digits.
  for (const Step& step : {Step{nullptr, 0}, Step{"MAIL00.IN", 1}, Step{"MAIL01.IN", 2}, Step{"MAILAB.IN", 3}}) {
    if (step.drop != nullptr) Drop(step.drop);
    const MailStatus status = CheckIncomingMail(*session_, false);
    EXPECT_EQ(status.WaitingCount, step.waiting);
    EXPECT_EQ(status.MailerInfo,
              " " + std::to_string(step.waiting) + " Mail Messages Waiting.\r\n  0 Archived Mail Messages.");
    EXPECT_EQ(status.ReadMailEnabled, step.waiting > 0);
    EXPECT_FALSE(status.ReadArchivesEnabled);
    EXPECT_FALSE(status.PlaySound);
  }
  // The archive count comes from the mailbox header held by the session, not from files in the
  // directory: changing the header alone is enough to enable the archives menu.
  session_->MailboxHeader.SetEntryCount(12);
  const MailStatus archived = CheckIncomingMail(*session_, false);
  EXPECT_EQ(archived.MailerInfo, " 3 Mail Messages Waiting.\r\n  12 Archived Mail Messages.");
  EXPECT_TRUE(archived.ReadArchivesEnabled);
}

// Three conditions must hold together: minimised, mail waiting and the option checked. Each of the
// first three calls lacks at least one, and the last has them all.
TEST_F(RunningSession, SoundIsDueOnlyWhenMinimisedWithMailAndTheOptionChecked) {
  EXPECT_FALSE(CheckIncomingMail(*session_, true).PlaySound) << "no mail";
  Drop("MAIL00.IN");
  EXPECT_FALSE(CheckIncomingMail(*session_, true).PlaySound) << "option unchecked";
  session_->options.PlayWavMenu = true;
  EXPECT_FALSE(CheckIncomingMail(*session_, false).PlaySound) << "not minimised";
  EXPECT_TRUE(CheckIncomingMail(*session_, true).PlaySound);
}

TEST_F(RunningSession, HelpOpensTheHelpFileOrHelpOnHelp) {
  ShowHelp(*session_, kHelpContentsContext);
  // Help on help belongs to no file, so this call reaches the desktop with an empty file name and
  // context 0.
  ShowHelp(*session_, kHelpOnHelpContext);
  const auto& calls = station_->desktop.help_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].command, platform::HelpCommand::Context);
  EXPECT_EQ(calls[0].context, 1);
  // Compares the files themselves, not the spelling of their paths, so a different way of writing
  // the same location passes.
  EXPECT_TRUE(fs::equivalent(calls[0].file, server_.volume() / "PUBLIC" / "KESTREL.HLP")) << calls[0].file;
  EXPECT_EQ(calls[1].file, "");
  EXPECT_EQ(calls[1].context, 0);
  // What the desktop is handed for the Help buttons of its own dialogs.
  EXPECT_TRUE(fs::equivalent(session_->HostHelpFile(), server_.volume() / "PUBLIC" / "KESTREL.HLP"))
      << session_->HostHelpFile() << " for " << session_->HelpFile();
}

TEST_F(RunningSession, ExitIsAskedOnlyWhenConfirmationIsChecked) {
  EXPECT_TRUE(ConfirmExit(*session_));
  EXPECT_TRUE(station_->desktop.boxes().empty());
  session_->options.ConfExitMenu = true;
  // The answers are used in the order they are queued: the first ConfirmExit gets Cancel and
  // returns false, the second gets Ok and returns true.
  station_->desktop.ExpectBox(platform::Answer::Cancel);
  station_->desktop.ExpectBox(platform::Answer::Ok);
  EXPECT_FALSE(ConfirmExit(*session_));
  EXPECT_TRUE(ConfirmExit(*session_));
  ASSERT_EQ(station_->desktop.boxes().size(), 2u);
  const platform::MessageBoxSpec& box = station_->desktop.boxes()[0].box;
  EXPECT_EQ(box.text, "This will end your mail software.");
  EXPECT_EQ(box.title, "Exit Mailer");
  EXPECT_EQ(box.buttons, platform::Buttons::OkCancel);
  EXPECT_EQ(box.icon, platform::Icon::Information);
}

TEST_F(RunningSession, ServerRestartSavesTheChosenServerAndFreesTheMailbox) {
  // This server has no second attachment, so the menu item is filled in by hand.
  session_->options.ServerMenu[1] = {"OTHER", true, true, false};
  // The item number counts from 1: 2 selects ServerMenu[1]. The window position passed along is
  // saved to the same settings section as the server.
  PrepareServerRestart(*session_, 2, {false, 4000, 3000});
  EXPECT_FALSE(session_->options.ServerMenu[0].checked);
  EXPECT_TRUE(session_->options.ServerMenu[1].checked);
  const fs::path ini = station_->SettingsFile();
  EXPECT_EQ(settings::GetPrivateProfileString("Kestrel", "PreferredServer", "", 25, ini), "OTHER");
  EXPECT_EQ(settings::GetPrivateProfileString("Kestrel", "WindowPositionX", "", 25, ini), "4000");
  store::Mailbox again;
  // The session object still exists here, so a second open can succeed only if the restart has
  // already released the mailbox.
  EXPECT_TRUE(store::Mailbox::OpenMailbox(server_.MailDir(id_), session_->identity.OwnObjectId, again));
  EXPECT_TRUE(station_->desktop.help_calls().empty()) << "the restart skips the closing steps";
}

// The extension is cut off, the version follows "/Shell" without a blank, and the program is
// quoted only when its path contains a blank, which would otherwise split it in two.
TEST(RestartTest, CommandLineIsTheProgramWithoutExtensionAndTheShellArgument) {
  EXPECT_EQ(ShellArgument(), "/Shellv0.57");
  EXPECT_EQ(RestartCommandLine("/opt/kestrel/bin/kestrel"), "/opt/kestrel/bin/kestrel /Shellv0.57");
  EXPECT_EQ(RestartCommandLine("/opt/kestrel/bin/kestrel.exe"), "/opt/kestrel/bin/kestrel /Shellv0.57");
  EXPECT_EQ(RestartCommandLine("/home/a b/kestrel"), "\"/home/a b/kestrel\" /Shellv0.57");
}

}  // namespace
}  // namespace session
