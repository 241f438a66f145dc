// StartUp on temporary emulated servers with the scripted desktop: a normal
// start, every refusal, the shell argument, "/CLEAR", the help file search,
// the splash deadline, and two sessions side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "net/workstation.h"
#include "session/startup.h"
#include "session_fixture.h"
#include "settings/profile.h"
#include "store/mailbox.h"
#include "text/hex_id.h"

namespace session {
namespace {

namespace fs = std::filesystem;
using platform::Answer;
using platform::Icon;
using session_testing::SessionServer;
using session_testing::Station;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Runs start-up against throwaway emulated servers and checks what comes back, what the window was
// asked to do, which boxes appeared and what is left on disk. A test adds users, logs a station
// in, prepares mailbox or settings files, queues an answer for a box it expects, and only then
// calls Start. The outcome and session come back in the result, while the station's desktop and
// hooks keep the record to compare. Mailbox state lives in the server's mail directory, so
// stations logged in as the same user compete for one file. The small helpers above the tests put
// such files in place.
void WriteMailboxHeader(const fs::path& mail_dir, net::ObjectId owner, std::int16_t version, net::ObjectId file_id) {
  // The id stored as owner and the id that names the file are separate arguments, so a test can
  // make them disagree: owner 0x1A2C with file id 0x1A2B puts a foreign owner inside 1A2B.BOX.
  store::MailboxHeader header = store::FreshMailboxHeader(text::HexId(file_id), static_cast<std::int32_t>(owner));
  header.SetMailboxVersion(version);
  // Opening the stream truncates an existing mailbox, so the file ends up as the header alone. The
  // unnamed stream closes at the end of the statement, and the bytes are on disk before the caller
  // goes on to start a station.
  std::ofstream(mail_dir / store::MailboxFileName(text::HexId(file_id)), std::ios::binary)
      .write(reinterpret_cast<const char*>(header.bytes.data()), static_cast<std::streamsize>(header.bytes.size()));
}

// The parent directory must exist already: a stream that fails to open reports nothing here, and
// the file would simply be absent.
void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Baseline for the other tests: a mapped drive, no settings file and no queued box answers.
TEST(StartUpTest, NormalStartMakesTheSession) {
  SessionServer server;
  const net::ObjectId alice = server.AddUser("ALICE");
  server.AddUser("BOB");
  server.AddGroup("STAFF", {"ALICE", "BOB"});
  Station& station = server.LoginStation("ALICE");

  const StartUpResult started = station.Start();
  // A fatal check, because the next line dereferences the session, which is null after a refusal.
  // The number printed is the outcome's enum value.
  ASSERT_TRUE(started) << static_cast<int>(started.outcome);
  const Session& s = *started.session;
  EXPECT_EQ(s.identity.OwnObjectId, text::HexId(alice));
  EXPECT_EQ(s.identity.OwnLoginName, "ALICE");
  EXPECT_EQ(s.identity.SysDrive, "F:");
  EXPECT_EQ(s.identity.MailDir, "F:\\MAIL\\" + text::HexId(alice) + "\\");
  // F: was already mapped at login, so start-up made no mapping of its own and holds no handle.
  // The test with map_drive false sees a nonzero handle here.
  EXPECT_EQ(s.TempDirHandle, 0);
  EXPECT_EQ(s.HelpDir, "F:\\PUBLIC\\");
  EXPECT_TRUE(s.HelpInfoEnabled);
  EXPECT_FALSE(s.ShellStart);
  EXPECT_FALSE(s.NetPrnVisible);
  EXPECT_EQ(s.options.PreferredServer, "TESTSRV");
  EXPECT_EQ(s.options.ServerMenu[0].caption, "TESTSRV");
  EXPECT_TRUE(s.options.ServerMenu[0].checked);
  // Users and groups share one table; a group's row carries the "[Grp] " prefix, so STAFF has to
  // be looked up with it.
  for (const char* name : {"ALICE", "BOB", "[Grp] STAFF"}) EXPECT_GE(mail::FindUserRow(s.UserTable, name), 0) << name;
  EXPECT_TRUE(s.mailbox.is_open());
  // No mailbox was prepared, so this header belongs to the one that start-up created.
  EXPECT_EQ(s.MailboxHeader.MailboxVersion(), 57);
  EXPECT_EQ(s.reading.CurrentMailFile, "");
  EXPECT_EQ(s.reading.pass.IncomingSlot, 1);  // no pass has read anything yet
  EXPECT_TRUE(s.reading.pass.read.empty());

  EXPECT_TRUE(station.desktop.boxes().empty());
  EXPECT_FALSE(station.desktop.busy()) << "the busy cursor ends with start-up";
  // Comparing the whole list also catches an extra or repeated call. The check for a running copy
  // has to come before the splash, and FinishSplash comes last. TimeOfDay is not in the list
  // because that hook records nothing.
  const std::vector<std::string> order = {"AnotherCopyRunning", "ShowSplash", "PlaceWindow", "SizeWindow 3600x1500",
                                          "FinishSplash"};
  EXPECT_EQ(station.hooks.calls, order);
  // The hook's clock stands still at 10:00:00.000, which is second 36000. The deadline is one
  // second after the rounded time, 36001, so 1000 ms remain.
  EXPECT_EQ(station.hooks.waited, milliseconds(1000));
  // A fresh workstation centres the compact window, and nothing is written.
  EXPECT_EQ(station.hooks.left, (station.desktop.screen.width_twips - 3600) / 2);
  EXPECT_EQ(station.hooks.top, (station.desktop.screen.height_twips - 1500) / 2);
  EXPECT_FALSE(station.hooks.minimised);
  EXPECT_FALSE(fs::exists(station.SettingsFile()));
}

// The settings file must be in place before Start, which reads the position from it. Both
// coordinates are large enough to be taken as they stand instead of the centred default.
TEST(StartUpTest, SavedOptionsPlaceAndMinimiseTheWindowAndObjectIdOneNamesTheMailDirectory) {
  SessionServer server;
  Station& station = server.LoginStation("SUPERVISOR");  // object id 1
  std::ofstream(station.SettingsFile()) << "[Kestrel]\nWindowPositionX=2000\nWindowPositionY=1000\nStartMinimised=1\n";
  // A window with this title on the desktop is what makes NetPrnVisible true below; the normal
  // start has none and gets false.
  station.desktop.window_titles = {"Linkward"};
  const StartUpResult started = station.Start();
  ASSERT_TRUE(started);
  // The directory name is the object id in hex without leading zeros, so id 1 gives a single
  // digit.
  EXPECT_EQ(started.session->identity.MailDir, "F:\\MAIL\\1\\");
  EXPECT_EQ(station.hooks.left, 2000);
  EXPECT_EQ(station.hooks.top, 1000);
  EXPECT_TRUE(station.hooks.minimised);
  EXPECT_TRUE(started.session->NetPrnVisible);
}

TEST(StartUpTest, OnlyTheExactShellArgumentIsAShellStart) {
  struct Case {
    const char* arguments;
    bool shell;
  };
  // The near misses differ from the accepted text in one way at a time: letter case, a leading
  // blank, a further argument, an extra or changed digit, or no version. A prefix match or a
  // comparison that ignores case would let some of them through.
  const Case cases[] = {
      {"/Shellv0.57", true},   {"/Shell", false},         {"/shellv0.57", false},
      {"/SHELLV0.57", false},  {"/Shellv0.57 /X", false}, {" /Shellv0.57", false},
      {"/Shellv0.570", false}, {"/Shellv0.56", false},    {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(IsShellStart(c.arguments), c.shell);
    // A server per case keeps the previous case's mailbox and recorded calls out of this one.
    SessionServer server;
    server.AddUser("ALICE");
    Station& station = server.LoginStation("ALICE");
    // The companion's window is present in both kinds of start, so a false NetPrnVisible below can
    // come only from the shell argument.
    station.desktop.window_titles = {"Linkward"};
    // Past the half second: the rounded second is the next one.
    station.hooks.time_of_day = std::chrono::hours(10) + milliseconds(600);
    // The clock reads 36000.600 s here, which rounds to 36001; the deadline is then 36002 and an
    // ordinary start has 1400 ms left.
    const StartUpResult started = station.Start(c.arguments);
    ASSERT_TRUE(started);
    EXPECT_EQ(started.session->ShellStart, c.shell);
    // A shell start neither looks for a running copy nor shows the splash,
    // and never shows the companion's menu item.
    const bool asked = std::find(station.hooks.calls.begin(), station.hooks.calls.end(), "AnotherCopyRunning") !=
                       station.hooks.calls.end();
    const bool splash = std::find(station.hooks.calls.begin(), station.hooks.calls.end(), "ShowSplash") !=
                        station.hooks.calls.end();
    EXPECT_EQ(asked, !c.shell);
    EXPECT_EQ(splash, !c.shell);
    EXPECT_EQ(started.session->NetPrnVisible, !c.shell);
    // The splash stays to the second after the rounded one; a shell start, showing nothing, never waits.
    EXPECT_EQ(station.hooks.waited, c.shell ? milliseconds(0) : milliseconds(1400));
  }
}

// The check for a running copy comes before anything visible or shared is touched, so this refusal
// is silent, unlike those in the table below.
TEST(StartUpTest, AnotherCopyEndsTheStartAtOnce) {
  SessionServer server;
  server.AddUser("ALICE");
  Station& station = server.LoginStation("ALICE");
  station.hooks.another_copy = true;
  const StartUpResult started = station.Start();
  EXPECT_EQ(started.outcome, StartUpOutcome::AnotherCopy);
  EXPECT_EQ(started.session, nullptr);
  EXPECT_TRUE(station.desktop.boxes().empty());
  // The list must hold this one call: a splash or a placed window would mean that start-up went on
  // after the answer.
  EXPECT_EQ(station.hooks.calls, std::vector<std::string>{"AnotherCopyRunning"});
}

// What a refusal's setup keeps alive while start-up runs.
struct Extras {
  // Stays open until the case ends. If it were a local of the setup function it would close on
  // return, and the start would find the mailbox free.
  store::Mailbox held;
  // The second server has to outlive the start, since the station's drives point at its volume.
  std::unique_ptr<SessionServer> other;
};

// Each refusal shows its box and ends start-up with nothing written.
TEST(StartUpTest, EveryRefusalShowsItsBoxAndWritesNothing) {
  // The setup returns a reference to a station owned by the server it is given, so that server
  // must live as long as the station is used.
  struct Case {
    const char* name;
    std::function<Station&(SessionServer&, Extras&)> setup;
    StartUpOutcome outcome;
    const char* title;
    std::string text;  // the start of the text
    int beeps;
  };
  // The fixed id makes the mail directory and the name 1A2B.BOX known in advance. The return type
  // has to be written out: a deduced one would drop the reference and try to copy a Station, which
  // its unique_ptr member forbids.
  auto alice = [](SessionServer& s) -> Station& {
    s.AddUser("ALICE", 0x1A2B);
    return s.LoginStation("ALICE");
  };
  const std::string no_sys_text = "Unable To Attach Server TESTSRV\r\n\r\nCheck You Are Logged In With Correct Rights.";
  const Case cases[] = {
      {"no shell", [](SessionServer& s, Extras&) -> Station& { return s.BareStation(); }, StartUpOutcome::NoShell,
       "Network Error ! {NWNETAPI}",
       "Can Not Detect The Network Shells.\r\n\r\nPlease Load the shells and loginto a Netware Server.", 1},
      {"no connection", [](SessionServer& s, Extras&) -> Station& { return s.ShellOnlyStation(); },
       StartUpOutcome::NoConnection, "Network Error !", "Network Connection Unavailable. Please Re'login.", 1},
      {"logged out",
       [&](SessionServer& s, Extras&) -> Station& {
         Station& station = alice(s);
         // Clearing the server's connection entries after the login leaves the workstation's side
         // as it was. That is the state the box describes: a valid connection whose user is no
         // longer logged in.
         for (const auto& entry : fs::directory_iterator(s.server_dir() / "CONN")) fs::remove(entry.path());
         return station;
       },
       StartUpOutcome::NotLoggedIn, "Network Error !",
       "File Server [Default_Server_Name]\r\n\r\nYour Network Connection is Valid but you are no longer logged into "
       "the server.\r\nPlease Re'Login To the Network Server.",
       1},
      {"no SYS: drive and no free letter",
       [](SessionServer& s, Extras& extras) -> Station& {
         // Needs both halves: no drive on TESTSRV's SYS:, and no free letter for start-up to map
         // one itself. With a letter free, the start succeeds with a mapping of its own.
         s.AddUser("ALICE");
         Station& station = s.LoginStation("ALICE", /*map_drive=*/false);
         testing_support::TempServerOptions other_options;
         other_options.name = "OTHER";
         extras.other = std::make_unique<SessionServer>(other_options);
         extras.other->AddUser("ALICE");
         // Logs the same workstation directory in to OTHER as well, so that its SYS: can fill the
         // letters.
         extras.other->LoginAt(station.dir, "ALICE", false);
         // F to Z is 21 letters, all used up by the other server's volume.
         for (char letter = 'F'; letter <= 'Z'; ++letter) s.MapDrive(station.name, letter, "OTHER/SYS:");
         return station;
       },
       StartUpOutcome::NoSysDrive, "Network Error !", no_sys_text, 1},
      {"missing rights",
       [&](SessionServer& s, Extras&) -> Station& {
         Station& station = alice(s);
         // The login still holds and only the directory is gone, so start-up gets past the
         // connection checks before it refuses.
         fs::remove_all(s.MailDir(0x1A2B));
         return station;
       },
       StartUpOutcome::NoRights, "Network Error !",
       "Either your Mail directory does not exist or your Mail\r\ndirectory rights are incorrect.\r\n\r\nAsk Your "
       "Supervisor to check the directory rights.\r\n\r\nNote !\r\nNetware 4 Users MUST have Bindery Contexts "
       "Enabled !",
       1},
      {"mailbox in use",
       [&](SessionServer& s, Extras& extras) -> Station& {
         Station& station = alice(s);
         // EXPECT and not ASSERT, because a fatal check returns without a value and does not
         // compile in a function that returns a Station.
         EXPECT_TRUE(store::Mailbox::OpenMailbox(s.MailDir(0x1A2B), "1A2B", extras.held));
         return station;
       },
       StartUpOutcome::MailboxInUse, "Permission Denied.",
       "Your MailBox is allready in use.\r\n\r\nEither Quit Kestrel on the other terminal or Try Later !", 1},
      {"mailbox version above 57",
       [&](SessionServer& s, Extras&) -> Station& {
         Station& station = alice(s);
         // Version 58 is one above the accepted 57. The owner 0x9999 is wrong too, so the expected
         // NewerMailbox also shows that the version is checked before the owner.
         WriteMailboxHeader(s.MailDir(0x1A2B), 0x9999, 58, 0x1A2B);
         return station;
       },
       StartUpOutcome::NewerMailbox, "Version Error !", "Can Not Read Mail From The Newer  V 58 MailBox", 0},
      {"wrong owner above 47",
       [&](SessionServer& s, Extras&) -> Station& {
         Station& station = alice(s);
         // Version 48 is the lowest at which the owner counts, and 0x1A2C is one off the user's
         // id. With 47 a wrong owner is accepted, as the next test shows.
         WriteMailboxHeader(s.MailDir(0x1A2B), 0x1A2C, 48, 0x1A2B);
         return station;
       },
       StartUpOutcome::WrongOwner, "MailBox Security Manager.", "Wrong MailBox Header ID", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionServer server;
    // Declared after the server and so destroyed before it: the held mailbox closes while its
    // directory still exists.
    Extras extras;
    Station& station = c.setup(server, extras);
    // The answer has to be queued before Start, which shows the box while it runs.
    station.desktop.ExpectBox(Answer::Ok);
    const StartUpResult started = station.Start();
    EXPECT_EQ(started.outcome, c.outcome);
    EXPECT_EQ(started.session, nullptr);
    station.ExpectOnlyBox(c.title, c.text, Icon::Stop);
    // For these two outcomes the table gives just the beginning of the text; for the others it is
    // the whole text, so it must match to the end.
    if (c.outcome != StartUpOutcome::NewerMailbox && c.outcome != StartUpOutcome::WrongOwner) {
      EXPECT_EQ(station.desktop.boxes()[0].box.text, c.text);
    }
    EXPECT_EQ(station.desktop.beeps(), c.beeps);
    EXPECT_FALSE(fs::exists(station.SettingsFile()));
    // A refused start leaves before the splash is finished, though it must still take the busy
    // cursor down.
    EXPECT_EQ(std::count(station.hooks.calls.begin(), station.hooks.calls.end(), "FinishSplash"), 0);
    EXPECT_FALSE(station.desktop.busy());
  }
}

// Two servers, one for each side of the version limit, with the same foreign owner 0x4444.
TEST(StartUpTest, OwnerIsNotCheckedUpToVersion47AndAWrongOwnerLeavesTheMailboxFree) {
  {
    SessionServer server;
    server.AddUser("ALICE", 0x1A2B);
    Station& station = server.LoginStation("ALICE");
    WriteMailboxHeader(server.MailDir(0x1A2B), 0x4444, 47, 0x1A2B);
    const StartUpResult started = station.Start();
    ASSERT_TRUE(started);
    // The foreign owner is still in the header after the start, so an accepted old mailbox is not
    // quietly given to the current user.
    EXPECT_EQ(started.session->MailboxHeader.OwnerId(), 0x4444);
  }
  SessionServer server;
  server.AddUser("ALICE", 0x1A2B);
  Station& station = server.LoginStation("ALICE");
  WriteMailboxHeader(server.MailDir(0x1A2B), 0x4444, 57, 0x1A2B);
  station.desktop.ExpectBox(Answer::Ok);
  EXPECT_EQ(station.Start().outcome, StartUpOutcome::WrongOwner);
  // A mailbox can be held by one opener at a time, so this second open succeeds only if the
  // refusal closed the file first.
  store::Mailbox again;
  EXPECT_TRUE(store::Mailbox::OpenMailbox(server.MailDir(0x1A2B), "1A2B", again)) << "closed before ending";
}

// Without a drive on SYS: start-up takes the first free letter from F: on, and CloseSession has to
// give it back.
TEST(StartUpTest, TheLowestFreeLetterIsMappedForTheRunAndReleasedAtTheEnd) {
  SessionServer server;
  server.AddUser("ALICE");
  Station& station = server.LoginStation("ALICE", /*map_drive=*/false);
  StartUpResult started = station.Start();
  ASSERT_TRUE(started);
  EXPECT_EQ(started.session->identity.SysDrive, "F:");
  // A nonzero handle marks the mapping as the session's own, to be released at the end; a drive
  // that the user had mapped leaves it 0.
  EXPECT_NE(started.session->TempDirHandle, 0);
  net::ConnectionId connection = 0;
  net::DirectoryHandle handle = 0;
  // Drives count from 0 for A:, so 5 is F:. The result is nonzero while the letter is mapped and 0
  // once it is free.
  EXPECT_NE(station.client->GetDriveInformation(5, connection, handle), 0);
  // The window is not minimised and sits at left 3000, top 2000, so closing saves that position;
  // the last check reads it back.
  CloseSession(*started.session, {false, 3000, 2000});
  EXPECT_EQ(started.session->TempDirHandle, 0);
  EXPECT_EQ(station.client->GetDriveInformation(5, connection, handle), 0) << "the mapping is released";
  EXPECT_FALSE(started.session->mailbox.is_open());
  // Fatal, since back() on an empty list is undefined.
  ASSERT_FALSE(station.desktop.help_calls().empty());
  EXPECT_EQ(station.desktop.help_calls().back().command, platform::HelpCommand::Quit);
  EXPECT_EQ(settings::GetPrivateProfileString("Kestrel", "WindowPositionX", "", 10, station.SettingsFile()), "3000");
}

// The option is recognised in any of these letter cases and also after another argument, unlike
// the shell argument, which must match exactly.
TEST(StartUpTest, ClearAnsweredYesDeletesTheMailboxAndIncomingFilesAndEnds) {
  for (const char* arguments : {"/clear", "/X /Clear", "/CLEAR"}) {
    SCOPED_TRACE(arguments);
    SessionServer server;
    server.AddUser("ALICE", 0x1A2B);
    Station& station = server.LoginStation("ALICE");
    const fs::path dir = server.MailDir(0x1A2B);
    WriteMailboxHeader(dir, 0x1A2B, 57, 0x1A2B);
    Touch(dir / "MAIL00.IN");
    Touch(dir / "MAILAB.IN");
    Touch(dir / "NOTES.TXT");
    fs::create_directory(dir / "1A2B.ATT");
    // Sets the mode outright, so the directory's rights do not depend on the umask of the test
    // run.
    fs::permissions(dir / "1A2B.ATT", fs::perms::owner_all);
    Touch(dir / "1A2B.ATT" / "KEPT");
    // The answers are used in order: Yes to the question, then Ok to the report that follows the
    // deletion.
    station.desktop.ExpectBox(Answer::Yes);
    station.desktop.ExpectBox(Answer::Ok);
    EXPECT_EQ(station.Start(arguments).outcome, StartUpOutcome::Cleared);
    // Fatal, because both boxes are read by index below.
    ASSERT_EQ(station.desktop.boxes().size(), 2u);
    const platform::MessageBoxSpec& question = station.desktop.boxes()[0].box;
    EXPECT_EQ(question.title, "DELETE MAILBOX");
    EXPECT_EQ(question.text,
              "WARNING You have started Kestrel with the /CLEAR option.\r\nThis will delete all of your existing "
              "Archived Mail & New Mail messages.\r\n\r\nAre You Sure   Y/N ?");
    EXPECT_EQ(question.buttons, platform::Buttons::YesNo);
    EXPECT_EQ(question.icon, Icon::Exclamation);
    // Button 2 of Yes and No is No, so pressing Enter without reading does not delete the mail.
    EXPECT_EQ(question.default_button, 2);
    const platform::MessageBoxSpec& done = station.desktop.boxes()[1].box;
    EXPECT_EQ(done.text, "Archive Mail has now been deleted");
    EXPECT_EQ(done.title, "Corvane Kestrel");
    EXPECT_EQ(done.icon, Icon::None);
    // One beep for the two boxes together.
    EXPECT_EQ(station.desktop.beeps(), 1);
    EXPECT_FALSE(fs::exists(dir / "1A2B.BOX"));
    EXPECT_FALSE(fs::exists(dir / "MAIL00.IN"));
    EXPECT_FALSE(fs::exists(dir / "MAILAB.IN"));
    EXPECT_FALSE(fs::exists(dir / "1A2B.ATT"));  // the kept attachments go too
    // Only the mailbox, its attachments and the incoming files go; another file in the mail
    // directory must survive.
    EXPECT_TRUE(fs::exists(dir / "NOTES.TXT"));
    EXPECT_FALSE(fs::exists(station.SettingsFile()));
  }
}

// Covers both ways in which the option ends without deleting: the user declines, or the mailbox
// cannot be taken.
TEST(StartUpTest, ClearAnsweredNoOrWithTheMailboxInUseDeletesNothing) {
  SessionServer server;
  server.AddUser("ALICE", 0x1A2B);
  const fs::path dir = server.MailDir(0x1A2B);
  Station& station = server.LoginStation("ALICE");
  WriteMailboxHeader(dir, 0x1A2B, 57, 0x1A2B);
  Touch(dir / "MAIL00.IN");
  fs::create_directory(dir / "1A2B.ATT");
  station.desktop.ExpectBox(Answer::No);
  // Cleared means that the option was handled and the program ends, not that something was
  // deleted. No gives it too, and so does the refused deletion further down.
  EXPECT_EQ(station.Start("/clear").outcome, StartUpOutcome::Cleared);
  EXPECT_EQ(station.desktop.boxes().size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "1A2B.BOX"));
  EXPECT_TRUE(fs::exists(dir / "MAIL00.IN"));

  // The same user running on another workstation keeps the mailbox open.
  Station& other = server.LoginStation("ALICE");
  // The result has to stay in scope, because its session holds the mailbox open while the third
  // station tries to clear it. The earlier Station references stay valid as stations are added,
  // since the fixture keeps each one behind its own pointer.
  const StartUpResult running = other.Start();
  ASSERT_TRUE(running);
  Station& third = server.LoginStation("ALICE");
  // The question still comes first; the second box is now the refusal instead of the report.
  third.desktop.ExpectBox(Answer::Yes);
  third.desktop.ExpectBox(Answer::Ok);
  EXPECT_EQ(third.Start("/CLEAR").outcome, StartUpOutcome::Cleared);
  ASSERT_EQ(third.desktop.boxes().size(), 2u);
  EXPECT_EQ(third.desktop.boxes()[1].box.title, "Permission Denied.");
  // The mailbox must be taken before the first deletion. Deleting the incoming files first would
  // lose new mail and only then discover that the mailbox is in use.
  EXPECT_TRUE(fs::exists(dir / "1A2B.BOX"));
  EXPECT_TRUE(fs::exists(dir / "1A2B.ATT"));
  EXPECT_TRUE(fs::exists(dir / "MAIL00.IN"));
}

TEST(StartUpTest, MissingHelpFileShowsItsBoxOnceAndDisablesHelpContents) {
  SessionServer server;
  server.AddUser("ALICE");
  // The fixture put this file there. Station::Start passes an empty PATH and a program directory
  // without a help file, so no later place in the search has one either.
  fs::remove(server.volume() / "PUBLIC" / "KESTREL.HLP");
  Station& station = server.LoginStation("ALICE");
  station.desktop.ExpectBox(Answer::Ok);
  const StartUpResult started = station.Start();
  // A missing help file is no refusal: the session starts, with an empty HelpDir and the help item
  // disabled.
  ASSERT_TRUE(started);
  EXPECT_EQ(started.session->HelpDir, "");
  EXPECT_FALSE(started.session->HelpInfoEnabled);
  ASSERT_EQ(station.desktop.boxes().size(), 1u);
  const platform::MessageBoxSpec& box = station.desktop.boxes()[0].box;
  EXPECT_EQ(box.title, "Kestrel help not available");
  EXPECT_EQ(box.text,
            "Kestrel.HLP not found in your path.\r\n\r\nWindows searches your PATH environment variable for help "
            "files, so you need to copy Kestrel.HLP to a directory included in your PATH if you wish to obtain help "
            "while running Kestrel.");
  EXPECT_EQ(box.icon, Icon::Information);
  EXPECT_EQ(station.desktop.beeps(), 0);
}

// Calls FindHelpFile directly, so the places can be filled one by one from the lower priority up
// to the higher.
TEST(StartUpTest, HelpFileIsSearchedOnTheServerThenBesideTheProgramThenAlongThePath) {
  SessionServer server;
  server.AddUser("ALICE");
  Station& station = server.LoginStation("ALICE");
  const fs::path program = server.root() / "program";
  const fs::path in_path = server.root() / "share" / "help";
  fs::create_directories(program);
  fs::create_directories(in_path);
  Touch(server.root() / "packaged.hlp");
  // The entry on the PATH is a link, so the search must accept a help file reached through one.
  fs::create_symlink(server.root() / "packaged.hlp", in_path / "Kestrel.HLP");  // as a package installs it
  // A directory that does not exist and an empty entry between the two colons come first; both
  // must be passed over without ending the search.
  const std::string path_variable = (server.root() / "nowhere").string() + "::" + in_path.string();
  // On the server first.
  EXPECT_EQ(FindHelpFile(*station.client, station.desktop, "F:\\PUBLIC\\", program.string(), path_variable),
            "F:\\PUBLIC\\");
  // Then along PATH (an entry without its separator gets one).
  EXPECT_EQ(FindHelpFile(*station.client, station.desktop, "F:\\LOGIN\\", program.string(), path_variable),
            in_path.string() + "/");
  // Beside the program before PATH.
  Touch(program / "Kestrel.HLP");
  // The PATH still holds its copy, so this result shows priority and not merely that the file was
  // found.
  EXPECT_EQ(FindHelpFile(*station.client, station.desktop, "F:\\LOGIN\\", program.string(), path_variable),
            program.string() + "/");
  EXPECT_TRUE(station.desktop.boxes().empty());
}

// For a program in usr/bin the data directory is usr/share/kestrel: one level up from the program,
// then down again.
TEST(StartUpTest, AnInstalledProgramFindsTheHelpFileInItsDataDirectoryLast) {
  SessionServer server;
  server.AddUser("ALICE");
  Station& station = server.LoginStation("ALICE");
  const fs::path prefix = server.root() / "usr";
  const fs::path data = prefix / "share" / "kestrel";
  const fs::path in_path = server.root() / "elsewhere";
  fs::create_directories(prefix / "bin");
  fs::create_directories(data);
  fs::create_directories(in_path);
  Touch(data / "Kestrel.HLP");
  const std::string path_variable = in_path.string();
  // The program's directory with or without its separator.
  for (const std::string& program : {(prefix / "bin").string(), (prefix / "bin").string() + "/"}) {
    // The trailing separator matters when going one level up: the parent_path of "usr/bin/" is
    // "usr/bin", not "usr", so a plain step up would look in the wrong place.
    EXPECT_EQ(FindHelpFile(*station.client, station.desktop, "F:\\LOGIN\\", program, path_variable),
              data.string() + "/");
  }
  // Anywhere earlier wins.
  Touch(in_path / "Kestrel.HLP");
  EXPECT_EQ(FindHelpFile(*station.client, station.desktop, "F:\\LOGIN\\", (prefix / "bin").string(), path_variable),
            in_path.string() + "/");
  EXPECT_TRUE(station.desktop.boxes().empty());
}

// Deadlines are whole seconds since midnight, while the current time comes in milliseconds.
TEST(StartUpTest, SplashWaitsAtMostTwoSecondsAlsoAcrossMidnight) {
  constexpr milliseconds kDay = std::chrono::hours(24);
  // 36000.4 s rounds down to 36000 and 36000.5 s rounds up to 36001; one more second gives the
  // deadline. The splash therefore stays between half a second and one and a half.
  EXPECT_EQ(SplashDeadline(milliseconds(36000400)), 36001);
  EXPECT_EQ(SplashDeadline(milliseconds(36000500)), 36002);
  struct Case {
    std::int32_t deadline;
    milliseconds now;
    milliseconds expected;
  };
  // 86399.7 s rounds to 86400, so the deadline is 86401, past the last second of the day. It is
  // not wrapped to 1.
  const std::int32_t late = SplashDeadline(kDay - milliseconds(300));  // 23:59:59.7
  EXPECT_EQ(late, 86401);
  // Past midnight a plain difference fails. Deadline 86401 at 0.2 s would give over 86400 s, cut
  // to 2000 ms; counting the clock as 86400.2 gives the right 800 ms. Deadline 0 at 86399.5 s
  // works the other way round: it means the coming midnight, 500 ms ahead.
  const Case cases[] = {
      {36001, milliseconds(36000400), milliseconds(600)},
      {36001, milliseconds(36001000), milliseconds(0)},
      {36001, milliseconds(36005000), milliseconds(0)},
      {late, kDay - milliseconds(300), milliseconds(1300)},
      {late, milliseconds(200), milliseconds(800)},  // after midnight, still before the deadline
      {late, milliseconds(1500), milliseconds(0)},   // after midnight, past it
      {86399, milliseconds(100), milliseconds(0)},   // a deadline just before midnight, now just after
      {0, kDay - milliseconds(500), milliseconds(500)},
      {36010, milliseconds(36000000), milliseconds(2000)},  // never longer than two seconds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplashRemaining(c.deadline, c.now), c.expected) << c.deadline << " at " << c.now.count();
  }
}

// The mailbox is what is exclusive, not the server: different users run together, while a second
// start by the same user is refused.
TEST(StartUpTest, TwoUsersRunSideBySideAndTheSameUserElsewhereIsRefused) {
  SessionServer server;
  const net::ObjectId alice = server.AddUser("ALICE");
  const net::ObjectId bob = server.AddUser("BOB");
  Station& ann_station = server.LoginStation("ALICE");
  Station& bob_station = server.LoginStation("BOB");
  const StartUpResult first = ann_station.Start();
  const StartUpResult second = bob_station.Start();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first.session->identity.OwnObjectId, text::HexId(alice));
  EXPECT_EQ(second.session->identity.OwnObjectId, text::HexId(bob));

  Station& elsewhere = server.LoginStation("ALICE");
  elsewhere.desktop.ExpectBox(Answer::Ok);
  EXPECT_EQ(elsewhere.Start().outcome, StartUpOutcome::MailboxInUse);
  elsewhere.ExpectOnlyBox("Permission Denied.", "Your MailBox is allready in use.", Icon::Stop);

  // The first result is still in scope, so it is CloseSession that frees the mailbox, not the
  // session's destruction.
  CloseSession(*first.session, {true, 0, 0});
  Station& later = server.LoginStation("ALICE");
  EXPECT_TRUE(later.Start()) << "free once the first session closed";
}

// A tool's start: no help file and no box about it; the mailbox read beside
// a window that holds it, or not opened at all, and refused as the window
// refuses it.
TEST(StartUpTest, AToolHoldsTheMailboxAsAskedWithTheWindowsChecks) {
  // The returned function captures the mode by value, because it runs after this call has ended.
  // Station::Start applies it last, over the request it has filled in.
  const auto as_tool = [](MailboxUse use) {
    return [use](StartUpRequest& request) {
      request.find_help_file = false;
      request.defer_user_table = true;
      request.mailbox = use;
    };
  };
  SessionServer server;
  server.AddUser("ALICE", 0x1A2B);
  const fs::path box = server.MailDir(0x1A2B) / "1A2B.BOX";
  // With the help file gone an ordinary start would show a box, so the empty box lists below prove
  // that the search was skipped.
  fs::remove(server.volume() / "PUBLIC" / "KESTREL.HLP");
  {
    Station& station = server.LoginStation("ALICE");
    const StartUpResult started = station.Start("", as_tool(MailboxUse::Shared));
    ASSERT_TRUE(started);
    // A shared start with no mailbox on disk still succeeds; callers must check is_open before
    // they read from it.
    EXPECT_FALSE(started.session->mailbox.is_open());
    EXPECT_FALSE(fs::exists(box)) << "a shared start creates no mailbox";
    EXPECT_EQ(started.session->HelpDir, "");
    EXPECT_TRUE(station.desktop.boxes().empty());
    // The session refers to the caller's own client and desktop rather than to copies, so both
    // must outlive it.
    EXPECT_EQ(&started.session->identity.client, station.client.get());
    EXPECT_EQ(&started.session->identity.desktop, &station.desktop);
  }
  // Stands in for a running window: it creates the mailbox and holds it, which would refuse an
  // exclusive start.
  store::Mailbox window;
  ASSERT_TRUE(store::Mailbox::OpenMailbox(server.MailDir(0x1A2B), "1A2B", window));
  for (const MailboxUse use : {MailboxUse::Shared, MailboxUse::None}) {
    Station& station = server.LoginStation("ALICE");
    const StartUpResult started = station.Start("", as_tool(use));
    ASSERT_TRUE(started) << static_cast<int>(started.outcome);
    // Shared opens the file beside its holder; None starts without opening it.
    EXPECT_EQ(started.session->mailbox.is_open(), use == MailboxUse::Shared);
    EXPECT_TRUE(station.desktop.boxes().empty());
  }
  // The exclusive starts below need the mailbox free, or they would end with MailboxInUse before
  // the header is checked.
  window.Close();

  struct Case {
    std::int16_t version;
    net::ObjectId owner;
    StartUpOutcome outcome;
  };
  for (const Case& c : {Case{58, 0x1A2B, StartUpOutcome::NewerMailbox}, Case{57, 0x1A2C, StartUpOutcome::WrongOwner}}) {
    SCOPED_TRACE(c.version);
    WriteMailboxHeader(server.MailDir(0x1A2B), c.owner, c.version, 0x1A2B);
    for (const MailboxUse use : {MailboxUse::Shared, MailboxUse::Exclusive}) {
      Station& station = server.LoginStation("ALICE");
      station.desktop.ExpectBox(Answer::Ok);
      EXPECT_EQ(station.Start("", as_tool(use)).outcome, c.outcome);
      EXPECT_EQ(station.desktop.boxes().size(), 1u);
      // The file is still the bare 128-byte header, so a refused start has added nothing to it.
      EXPECT_EQ(fs::file_size(box), 128u);
    }
  }

  // A mailbox that cannot be opened at all says why, beside the window's text.
  fs::remove(box);
  // The link's target does not exist. The mailbox is refused for being a link, and opening it must
  // not create a file elsewhere.
  fs::create_symlink(server.root() / "elsewhere.BOX", box);
  Station& station = server.LoginStation("ALICE");
  station.desktop.ExpectBox(Answer::Ok);
  EXPECT_EQ(station.Start("", as_tool(MailboxUse::Exclusive)).outcome, StartUpOutcome::MailboxInUse);
  station.ExpectOnlyBox("Permission Denied.", "Your MailBox is allready in use.", Icon::Stop);
  // The outcome and text are those of a mailbox in use; the real cause is found only in the box's
  // detail.
  EXPECT_NE(station.desktop.boxes()[0].box.detail.find("Not a regular file"), std::string::npos)
      << station.desktop.boxes()[0].box.detail;
}

}  // namespace
}  // namespace session
