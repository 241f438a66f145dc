// kestrel-cli send and list, run as the installed binary on a temporary server.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "mail/delivery.h"
#include "server_fixture.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "text/hex_id.h"
#include "text/ascii.h"

namespace {

using mail_testing::MailServer;
using mail_testing::ReadFile;
using mail_testing::WriteFile;

using mail_testing::CliRun;

// Each test runs kestrel-cli as a child process against a temporary server of its own, then checks
// the exit code, both output streams and the files left in the mail directories. SetUp adds the
// users and logs in two workstations; the station path handed to Cli decides whether the command
// acts as ANN or BOB. Cli returns only after the child has ended, so the mail directories can be
// inspected at once. State passes between runs only through the server's files: a test may send as
// ANN and then list as BOB.
class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    const MailServer::Cast cast = server_.AddCast();
    ann_ = cast.ann;
    bob_ = cast.bob;
    carl_ = cast.carl;
    // The returned path reaches the child as NW_WORKSTATION, which is how the command learns its
    // connection and user.
    ann_station_ = server_.LoginWorkstation("ANN-PC", "ANN");
    bob_station_ = server_.LoginWorkstation("BOB-PC", "BOB");
  }

  // Runs kestrel-cli on a workstation with `input` on stdin; or with the
  // file or directory `stdin_path` as stdin, or `stdout_path` as stdout.
  // Arguments that start with "strace" run it under strace, which names
  // the command itself (KESTREL_CLI).
  CliRun Cli(const std::filesystem::path& workstation, std::vector<std::string> args, const std::string& input = {},
             std::string stdin_path = {}, std::string stdout_path = {}) {
    // The server's root doubles as the scratch directory. Every run reuses cli.in and cli.err
    // there, and cli.out unless stdout goes elsewhere, so runs must not overlap; a CliRun holds
    // copies and stays valid after the next run.
    return mail_testing::RunCli(server_.root(), workstation, std::move(args), input, std::move(stdin_path),
                                std::move(stdout_path));
  }

  // GoogleTest builds a new fixture for each test, so slots start out empty and the first mail to
  // a user lands in MAIL00.IN.
  MailServer server_;
  // Set by SetUp. The ids find a user's mail directory and, through text::HexId, name the .SNT and
  // .BOX files in it.
  net::ObjectId ann_ = 0, bob_ = 0, carl_ = 0;
  std::filesystem::path ann_station_, bob_station_;
};

TEST_F(CliTest, SendExpandsGroupsAndEndsEveryLineInCrLf) {
  // The window's outgoing file, in the middle of its own send.
  const auto window_file = server_.MailDirectory(ann_) / "$$$.NTS";
  // The command sends from the same directory, so it has to pick another name for its outgoing
  // file or it would overwrite this one.
  WriteFile(window_file, "the window's message");
  // The name is given in lower case and reported as BOB. The input mixes a bare LF, a CRLF, a bare
  // CR and a closing LF.
  const CliRun run = Cli(ann_station_, {"send", "--to", "bob", "STAFF", "--comment", "Minutes"},
                         "first\nsecond\r\nthird\rfourth\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Sent to BOB (MAIL00.IN)\nSent to CARL (MAIL00.IN)\n");
  EXPECT_EQ(run.err, "");
  const store::CurrentMessage message = server_.Received(carl_);
  // Each kind of line end becomes one CRLF, the existing CRLF is not doubled, and the closing line
  // end is dropped, so nothing follows "fourth".
  EXPECT_EQ(message.text, "first\r\nsecond\r\nthird\r\nfourth");
  // Header text fields can carry trailing spaces as padding, so they are trimmed before the
  // comparison.
  EXPECT_EQ(std::string(text::TrimTrailingSpaces(message.header.Comment())), "Minutes");
  EXPECT_EQ(std::string(text::TrimTrailingSpaces(message.header.SenderName())), "ANN");
  EXPECT_FALSE(message.header.AckBitSet());
  // Not to ANN through the group, no outgoing file of its own left, the window's untouched.
  EXPECT_EQ(server_.Inbox(ann_), (std::vector<std::string>{"$$$.NTS", text::HexId(ann_) + ".SNT"}));
  EXPECT_EQ(ReadFile(window_file), "the window's message");
}

TEST_F(CliTest, SendWithAttachmentAcknowledgmentAndBroadcast) {
  const std::string body_file = (server_.root() / "body.txt").string();
  const std::string attachment = (server_.root() / "plan.txt").string();
  WriteFile(body_file, "Plan attached.\n");
  WriteFile(attachment, std::string(641, 'p'));
  // The client is taken before the send and asked for its broadcasts afterwards, so the message
  // that --notify causes can be collected here.
  auto bob = server_.Client("BOB-PC");

  // No input is given, so stdin is an empty file and the text checked below can only come from
  // --body-file.
  const CliRun run = Cli(ann_station_, {"send", "--to", "BOB", "--comment", "Plan", "--body-file", body_file,
                                        "--attach", attachment, "--ack", "--notify"});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const store::CurrentMessage message = server_.Received(bob_);
  EXPECT_EQ(message.text, "Plan attached.");
  EXPECT_TRUE(message.header.AckBitSet());
  EXPECT_EQ(std::string(text::TrimTrailingSpaces(message.header.AttachmentName())), "plan.txt");
  EXPECT_EQ(message.header.AttachmentLength(), 641.0);
  const auto broadcasts = bob->TakeBroadcastMessages();
  // An assertion that stops the test, because the next line indexes the first element.
  ASSERT_EQ(broadcasts.size(), 1u);
  EXPECT_EQ(broadcasts[0].text, "You Have Received New Mail From User ANN");
}

TEST_F(CliTest, SendFailuresExitNonZeroWithTheProgramsText) {
  const std::string empty = (server_.root() / "empty.bin").string();
  WriteFile(empty, "");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string expected_err;
  };
  // Each case spoils one part of the command: an unknown name, a body of blanks and a line end
  // only, an empty comment, an attachment of 0 bytes, and an attachment path that does not exist.
  const Case cases[] = {
      {{"send", "--to", "NOBODY", "--comment", "x"}, "body", "NOBODY is no user or group of the recipient list"},
      {{"send", "--to", "BOB", "--comment", "x"}, "  \n", "Mail Incomplete !: Mail Must Have Some Contents."},
      {{"send", "--to", "BOB", "--comment", ""}, "body", "Mail Incomplete !: Mail Requires A Comment."},
      {{"send", "--to", "BOB", "--comment", "x", "--attach", empty},
       "body",
       "Atachment Error !: The Atachment File Is 0 Bytes\n\nFile attachments must contain data.\n"},
      {{"send", "--to", "[Grp] EVERYONE", "--comment", "x", "--attach", "/no/such/file"},
       "body",
       "Send Error !: File Attachment Not Found.\nPlease verify path and filename.\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(ann_station_, c.args, c.input);
    EXPECT_EQ(run.exit_code, 1) << c.expected_err;
    // Only a part of stderr is compared, so other text around the expected message does not
    // matter.
    EXPECT_NE(run.err.find(c.expected_err), std::string::npos) << run.err;
  }
  // Checked once after all cases, since a single delivery in any of them would remain. ANN's
  // directory must be empty too: a refused send leaves neither a .SNT file nor an outgoing file.
  EXPECT_TRUE(server_.Inbox(bob_).empty());
  EXPECT_TRUE(server_.Inbox(ann_).empty());
}

// A group whose only member is another group names nobody to deliver to:
// that is no success.
TEST_F(CliTest, AGroupOfGroupsOnlyIsAFailure) {
  const net::ObjectId inner = server_.AddGroup("INNER", {"BOB"});
  {
    // Adds OUTER by hand with the id of INNER as its member. The inner block closes the stream, so
    // the line is on disk before the command reads it.
    std::ofstream bindery(server_.server_dir() / "BINDERY", std::ios::app);
    bindery << "7F000001 0002 OUTER " << text::HexId8(inner) << "\n";
  }
  const CliRun run = Cli(ann_station_, {"send", "--to", "OUTER", "--comment", "x"}, "body");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // BOB is a member of INNER, yet gets nothing: a group inside a group is not expanded.
  EXPECT_EQ(run.err, "kestrel-cli: none of the names leads to a user to deliver to\n");
  EXPECT_TRUE(server_.Inbox(bob_).empty());
  EXPECT_TRUE(server_.Inbox(ann_).empty());
}

TEST_F(CliTest, AFullDirectoryIsReportedAndTheOthersStillGetTheMessage) {
  // Takes every slot name, 0 to kSlotCount - 1. One byte is enough, because a slot counts as taken
  // by its file name, whatever the file holds.
  for (int slot = 0; slot < mail::kSlotCount; ++slot)
    WriteFile(server_.MailDirectory(bob_) / mail::SlotFileName(slot), "x");
  const CliRun run = Cli(ann_station_, {"send", "--to", "BOB", "CARL", "--comment", "x"}, "body");
  // One failed recipient makes the exit code 1 even though CARL's copy was delivered, so a caller
  // cannot read 1 as "nothing was sent".
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Corvane Kestrel: Mail Not Sent To User BOB\n\n Directory may be full or Mail Dir does not exist."
            " (all 100 slots are taken)\n");
  EXPECT_EQ(run.out, "Sent to CARL (MAIL00.IN)\n");
}

TEST_F(CliTest, LockedAttachmentIsAnsweredNoUnlessYes) {
  const std::string attachment = (server_.root() / "held.doc").string();
  WriteFile(attachment, "in use");
  const int holder = ::open(attachment.c_str(), O_RDWR);
  struct flock lock {};
  // The other fields are zero from the initializer: offset and length 0 from the start of the file
  // lock all of it, and F_OFD_SETLK requires l_pid to be 0.
  lock.l_type = F_WRLCK;
  // This lock belongs to the open file description, not to the process. It stays until the
  // descriptor is closed and conflicts with a lock the child asks for through its own open of the
  // file.
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);

  const CliRun no = Cli(ann_station_, {"send", "--to", "BOB", "--comment", "x", "--attach", attachment}, "body");
  EXPECT_EQ(no.exit_code, 1);
  EXPECT_NE(no.err.find("Warrning No Attachment !: Continue to send Mail without attachment\n(answered No)"),
            std::string::npos)
      << no.err;
  EXPECT_TRUE(server_.Inbox(bob_).empty());

  // With --yes the same question is answered the other way: the mail goes out with attachment
  // length 0 and the exit code is 0.
  const CliRun yes = Cli(ann_station_, {"send", "--to", "BOB", "--comment", "x", "--attach", attachment, "--yes"},
                         "body");
  ::close(holder);
  EXPECT_EQ(yes.exit_code, 0) << yes.err;
  EXPECT_EQ(server_.Received(bob_).header.AttachmentLength(), 0.0);
  // The one .SNT file comes from the second run; the refused first run left nothing behind.
  EXPECT_EQ(server_.Inbox(ann_), std::vector<std::string>{text::HexId(ann_) + ".SNT"});
}

TEST_F(CliTest, NoShellOrBadUsage) {
  // This directory is never created, so the command finds no workstation state to connect with.
  const CliRun no_shell = Cli(server_.root() / "no-such-workstation", {"send", "--to", "BOB", "--comment", "x"}, "b");
  EXPECT_EQ(no_shell.exit_code, 1);
  EXPECT_EQ(no_shell.err,
            "Network Error ! {NWNETAPI}: Can Not Detect The Network Shells.\n\n"
            "Please Load the shells and loginto a Netware Server.\n");
  // Wrong usage exits with 2, here a missing --to and an unknown option, while a command that was
  // understood but failed exits with 1.
  EXPECT_EQ(Cli(ann_station_, {"send", "--comment", "x"}).exit_code, 2);
  EXPECT_EQ(Cli(ann_station_, {"list", "--bogus"}).exit_code, 2);
}

// The tool starts up as the window does, so it names the server as the
// window's start names it at that point: the preferred server of the
// settings, none here.
TEST_F(CliTest, AConnectionTheServerNoLongerKnowsIsRefusedInTheWindowsWords) {
  // Only the server's side of the connections is removed. The workstation still holds its login,
  // which leads to the "connection is valid but no longer logged in" text.
  std::filesystem::remove_all(server_.server_dir() / "CONN");
  const CliRun run = Cli(ann_station_, {"send", "--to", "BOB", "--comment", "x"}, "body");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Network Error !: File Server [Default_Server_Name]\n\n"
            "Your Network Connection is Valid but you are no longer logged into the server.\n"
            "Please Re'Login To the Network Server.\n");
}

TEST_F(CliTest, ListShowsWaitingMailInSlotOrderAndTheArchiveSize) {
  const std::string attachment = (server_.root() / "REPORT.XLS").string();
  WriteFile(attachment, "numbers");
  // Must succeed before the next send, since the order decides the slots: "First" gets slot 0 and
  // the mail with the attachment slot 1.
  ASSERT_EQ(Cli(ann_station_, {"send", "--to", "BOB", "--comment", "First"}, "one").exit_code, 0);
  ASSERT_EQ(
      Cli(ann_station_, {"send", "--to", "BOB", "--comment", "Caf\xC3\xA9", "--attach", attachment}, "two").exit_code,
      0);
  // One message already archived.
  {
    // Writes to the archive directly through the store. The block ends the mailbox's life before
    // the command opens the same files.
    store::Mailbox mailbox;
    ASSERT_TRUE(store::Mailbox::OpenMailbox(server_.MailDirectory(bob_), text::HexId(bob_), mailbox));
    ASSERT_TRUE(mailbox.AppendEntry(server_.MailDirectory(bob_) / "MAIL00.IN"));
  }

  const CliRun json = Cli(bob_station_, {"list", "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["user"], "BOB");
  EXPECT_EQ(document["archived"], 1);
  // Still two: archiving through AppendEntry left MAIL00.IN in its slot, so that message counts
  // both as archived and as incoming.
  ASSERT_EQ(document["incoming"].size(), 2u);
  const nlohmann::json& first = document["incoming"][0];
  EXPECT_EQ(first["slot"], 0);
  EXPECT_EQ(first["file"], "MAIL00.IN");
  EXPECT_EQ(first["sender"], "ANN");
  EXPECT_EQ(first["comment"], "First");
  EXPECT_EQ(first["attachment"], "");
  // The date depends on the clock, so only its presence is checked.
  EXPECT_FALSE(first["date"].get<std::string>().empty());
  const nlohmann::json& second = document["incoming"][1];
  EXPECT_EQ(second["comment"], "Caf\xC3\xA9");
  EXPECT_EQ(second["attachment"], "REPORT.XLS");
  EXPECT_EQ(second["attachment_length"], 7);

  const CliRun text = Cli(bob_station_, {"list"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // The 25 characters are the 9 of the file name, 2 spaces, and ANN padded to a column of 14.
  EXPECT_EQ(text.out.substr(0, 25), "MAIL00.IN  ANN           ");
  EXPECT_NE(text.out.find("Caf\xC3\xA9  [REPORT.XLS, 7 bytes]\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n2 waiting, 1 archived\n"), std::string::npos) << text.out;
}

TEST_F(CliTest, ListReportsADamagedIncomingFile) {
  // 100 bytes of 'z' are no valid message, but the file has a slot name and so must be listed.
  // MAIL.TXT has none and must be passed over.
  WriteFile(server_.MailDirectory(bob_) / "MAIL03.IN", std::string(100, 'z'));
  WriteFile(server_.MailDirectory(bob_) / "MAIL.TXT", "not a slot");
  const CliRun run = Cli(bob_station_, {"list", "--json"});
  // A damaged entry makes the exit code 1, yet the JSON on stdout is still complete and can be
  // parsed.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("MAIL03.IN"), std::string::npos) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  ASSERT_EQ(document["incoming"].size(), 1u);
  // The slot number comes from the file name, 3, not from the position in the list, which is 0.
  EXPECT_EQ(document["incoming"][0]["slot"], 3);
  EXPECT_TRUE(document["incoming"][0].contains("error"));
  EXPECT_EQ(document["archived"], 0);
}

// A body that cannot be read is a clear error, never an empty body or an
// uncaught exception.
TEST_F(CliTest, AnUnreadableBodyIsAnError) {
  const std::string dir = server_.root().string();
  // Opening a directory for reading succeeds and only the read fails, hence "read:" in this
  // message and "open:" in the one for the absent file.
  const CliRun from_file = Cli(ann_station_, {"send", "--to", "BOB", "--comment", "x", "--body-file", dir});
  EXPECT_EQ(from_file.exit_code, 1);
  EXPECT_EQ(from_file.err, "kestrel-cli: cannot read the body from " + dir + ": read: Is a directory\n");
  const CliRun missing = Cli(ann_station_,
                             {"send", "--to", "BOB", "--comment", "x", "--body-file", dir + "/absent.txt"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err,
            "kestrel-cli: cannot read the body from " + dir + "/absent.txt: open: No such file or directory\n");
  // Here the runner opens the directory as the child's stdin, so the command meets the error on a
  // descriptor it did not open.
  const CliRun from_stdin = Cli(ann_station_, {"send", "--to", "BOB", "--comment", "x"}, {}, dir);
  EXPECT_EQ(from_stdin.exit_code, 1);
  EXPECT_EQ(from_stdin.err, "kestrel-cli: cannot read the body from standard input: read: Is a directory\n");
  EXPECT_TRUE(server_.Inbox(bob_).empty());
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailure) {
  // Gives the listing a message to print.
  ASSERT_EQ(Cli(ann_station_, {"send", "--to", "BOB", "--comment", "x"}, "body").exit_code, 0);
  // Every write to /dev/full fails with "no space left", so the command must notice failed output
  // instead of exiting with 0.
  const CliRun run = Cli(bob_station_, {"list"}, {}, {}, "/dev/full");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "kestrel-cli: cannot write to standard output\n");
}

// A FIFO planted under a slot name neither hangs the listing nor passes
// for mail.
TEST_F(CliTest, ListReportsAPlantedFifoWithoutWaiting) {
  // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a plain
  // open would hang the child, and this test with it in waitpid.
  ASSERT_EQ(::mkfifo((server_.MailDirectory(bob_) / "MAIL00.IN").c_str(), 0666), 0);
  const CliRun run = Cli(bob_station_, {"list", "--json"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "kestrel-cli: MAIL00.IN: Not a regular file\n");
  const nlohmann::json document = nlohmann::json::parse(run.out);
  ASSERT_EQ(document["incoming"].size(), 1u);
  EXPECT_EQ(document["incoming"][0]["error"], "Not a regular file");
}

// The command's own outgoing files that a crash left behind go after an
// hour; the window's file and a fresh one of another running command stay.
TEST_F(CliTest, SendSweepsItsOwnStaleOutgoingFiles) {
  const auto dir = server_.MailDirectory(ann_);
  WriteFile(dir / "$CLI0123456789ABCDEF.NTS", "left by a crash");
  WriteFile(dir / "$CLIFEDCBA9876543210.NTS", "another send, running now");
  WriteFile(dir / "$$$.NTS", "the window's");
  // Access and modification time, both 7200 seconds back and so well past the one-hour limit.
  const struct timespec two_hours_ago[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  // The window's file is aged as well, so only its name can save it. The second $CLI file keeps
  // its fresh time, so only its age can save it.
  for (const char* name : {"$CLI0123456789ABCDEF.NTS", "$$$.NTS"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), two_hours_ago, 0), 0);
  }
  ASSERT_EQ(Cli(ann_station_, {"send", "--to", "BOB", "--comment", "x"}, "body").exit_code, 0);
  EXPECT_EQ(server_.Inbox(ann_),
            (std::vector<std::string>{"$$$.NTS", "$CLIFEDCBA9876543210.NTS", text::HexId(ann_) + ".SNT"}));
}

TEST_F(CliTest, DumpRefusesAPlantedFifoOrLinkWithoutWaiting) {
  const auto dir = server_.MailDirectory(bob_);
  WriteFile(server_.root() / "elsewhere.BOX", std::string(128, ' '));
  // The link's target is a regular file, so the refusal shows that the link itself is examined,
  // not what it points to.
  std::filesystem::create_symlink(server_.root() / "elsewhere.BOX", dir / (text::HexId(bob_) + ".BOX"));
  ASSERT_EQ(::mkfifo((dir / "MAIL00.IN").c_str(), 0666), 0);
  // Held open at both ends, so that a dump that opens it fails, not hangs.
  const int held = ::open((dir / "MAIL00.IN").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  for (const std::string& name : std::vector<std::string>{"MAIL00.IN", text::HexId(bob_) + ".BOX"}) {
    const CliRun run = Cli(bob_station_, {"dump", (dir / name).string()});
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_NE(run.err.find("Not a regular file"), std::string::npos) << run.err;
    // Exactly one line end, so the error is a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  ::close(held);
}

// The attachment cannot be read to the end (an I/O error injected into its
// second block): with --yes the message goes without it and without any of
// its bytes, and the line tells the real cause beside the program's text.
TEST_F(CliTest, AFailedAttachmentCopyTellsItsCauseAndSendsTheBodyOnly) {
  // A nonzero result means that strace is absent or may not trace; the test is then skipped, as
  // the injected error would never happen.
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here (no ptrace in this container)";
  }
  const std::string attachment = (server_.root() / "REPORT.DOC").string();
  // Long enough that the copy needs a second read, the one that is made to fail.
  WriteFile(attachment, std::string(2000, 'r'));
  // Since args[0] is "strace", the runner adds no command name. -P limits tracing to calls on the
  // attachment, so when=2 counts only its reads: the first succeeds and the second returns EIO.
  // Sending strace's own output to /dev/null keeps it out of run.err.
  const CliRun run = Cli(ann_station_,
                         {"strace",
                          "-f",
                          "-qq",
                          "-o",
                          "/dev/null",
                          "-P",
                          attachment,
                          "-e",
                          "trace=pread64",
                          "-e",
                          "inject=pread64:error=EIO:when=2",
                          KESTREL_CLI,
                          "send",
                          "--to",
                          "BOB",
                          "--comment",
                          "x",
                          "--attach",
                          attachment,
                          "--yes"},
                         "body");
  // strace exits with the status of the command it ran, so this is the exit code of kestrel-cli.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("Attachment Error !: File Attachment Locked By Another Application. "
                         "(read: Input/output error)\n"),
            std::string::npos)
      << run.err;
  const store::CurrentMessage message = server_.Received(bob_);
  EXPECT_EQ(message.header.AttachmentLength(), 0.0);
  // The file ends exactly where an attachment would begin, so the block read before the error left
  // no bytes behind.
  EXPECT_EQ(ReadFile(server_.MailDirectory(bob_) / "MAIL00.IN").size(),
            store::AttachmentOffset(static_cast<std::uint64_t>(message.header.BodyRecordCount())));
}

}  // namespace
