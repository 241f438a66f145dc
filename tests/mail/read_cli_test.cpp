// kestrel-cli read and archive, run as the built binary for BOB on a
// temporary server while ALICE's messages wait in his mail directory.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "mail/archive_export.h"
#include "mail/delivery.h"
#include "reading_fixture.h"
#include "store/date_stamp.h"
#include "store/kept_attachments.h"
#include "text/hex_id.h"

namespace mail_testing {
namespace {

// Runs the command-line tool as a separate process for BOB and judges it by its exit code, its two
// output streams and the files it leaves on disk. Messages are placed straight into his mail
// directory, a command is run, and the slots, the archive and the mailbox bytes are then compared
// with what they should be. The test process and the tool compete for one mailbox: mailbox_ must
// be closed before a command that is meant to work, and opened again before the archive is read
// through it. The last test needs no tool and calls the mbox formatting functions directly.
class ReadCliTest : public ReadingFixture {
 protected:
  CliRun Bob(std::vector<std::string> args) { return RunCli(server_.root(), bob_station_->dir, std::move(args)); }
  // The raw mailbox file, so that a refused command can be shown to have changed no byte of it.
  std::filesystem::path BobMailbox() const { return BobDir() / store::MailboxFileName(text::HexId(bob_)); }
  // An acknowledgment goes back to the sender as a message of its own, so it is looked for in
  // ALICE's directory.
  std::vector<std::string> AliceSlots() const { return IncomingNames(server_.MailDirectory(alice_)); }
};

// Three files wait but two are for BOB: the one addressed to CARL is neither listed nor archived,
// yet its slot is emptied too, which is why the counts below differ (2 archived, 3 deleted).
TEST_F(ReadCliTest, ReadKeepShowsArchivesExtractsAcknowledgesAndEmptiesTheSlots) {
  std::string bytes(641, '\0');
  // The cast wraps modulo 256, and as 7 is odd the first 256 bytes take every value once, zero
  // included. Treating the attachment as text would therefore show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  Put(0, Incoming("Budget").Ack().Body("Figures\r\nFrom here on"));
  Put(1, Incoming("For Carl").To(text::HexId8(carl_) + " "));
  Put(2, Incoming("Report").Attach(bytes));
  mailbox_.Close();  // no window runs
  const std::filesystem::path out = server_.root() / "OUT";
  std::filesystem::create_directory(out);
  // Longer than the 641 bytes to be extracted: writing over it without truncating would leave 4359
  // bytes of z behind. Here an existing file is replaced, while archive extract refuses one.
  WriteFile((out / "ATTACH.DAT").string(), std::string(5000, 'z'));

  const CliRun run = Bob({"read", "--keep", "--json", "--extract-dir", out.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json result = nlohmann::json::parse(run.out);
  ASSERT_EQ(result["messages"].size(), 2u);
  EXPECT_EQ(result["messages"][0]["comment"], "Budget");
  // The CR LF pairs of the stored body come out as plain line feeds.
  EXPECT_EQ(result["messages"][0]["body"], "Figures\nFrom here on");
  EXPECT_EQ(result["messages"][0]["recipients"], nlohmann::json::array({"BOB"}));
  // The index counts the messages shown, not the slots: MAIL01.IN was the foreign file, so the
  // second entry is MAIL02.IN.
  EXPECT_EQ(result["messages"][1]["file"], "MAIL02.IN");
  EXPECT_EQ(result["messages"][1]["attachment_length"], 641);
  EXPECT_EQ(result["archived"], 2);
  EXPECT_EQ(result["deleted"], 3);
  // The foreign file is announced as the window announces it.
  EXPECT_NE(run.err.find("MailBox Security Manager.: Object Header Corrupted"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile((out / "ATTACH.DAT").string()), bytes);
  EXPECT_EQ(Slots(), std::vector<std::string>{});
  EXPECT_EQ(AliceSlots(), std::vector<std::string>{"MAIL00.IN"});  // the acknowledgment
  ASSERT_TRUE(store::Mailbox::OpenMailbox(BobDir(), text::HexId(bob_), mailbox_));
  EXPECT_EQ(Archived(), (std::vector<std::string>{"Budget", "Report"}));
}

TEST_F(ReadCliTest, ReadRefusesWhileTheWindowHoldsTheMailboxAndWithoutAChoice) {
  Put(0, Incoming("Waiting"));
  // Taken before the first command and compared after the last, so it covers all four refusals of
  // this test.
  const std::string before = ReadFile(BobMailbox().string());
  const CliRun held = Bob({"read", "--keep"});  // mailbox_ is held as a running window holds it
  EXPECT_EQ(held.exit_code, 1);
  EXPECT_EQ(held.out, "");
  // The text is compared whole, spelling and line breaks included.
  EXPECT_EQ(held.err,
            "Permission Denied.: Your MailBox is allready in use.\n\nEither Quit Kestrel on the other terminal or "
            "Try Later !\n");
  EXPECT_EQ(Bob({"archive", "delete", "1"}).exit_code, 1);

  mailbox_.Close();
  // Exit code 2 marks a wrong command line, here neither choice or both at once; 1 above marks a
  // mailbox that could not be had. Closing mailbox_ first rules out the other refusal.
  const CliRun unsaid = Bob({"read"});
  EXPECT_EQ(unsaid.exit_code, 2);
  EXPECT_EQ(Bob({"read", "--keep", "--keep-none"}).exit_code, 2);
  EXPECT_EQ(Slots(), std::vector<std::string>{"MAIL00.IN"});
  EXPECT_EQ(ReadFile(BobMailbox().string()), before);
}

// The tool starts as the window does: a mailbox the window would refuse
// (a newer format, another user's) is refused in the window's words, and
// nothing is archived or deleted.
TEST_F(ReadCliTest, EveryCommandRefusesANewerOrAnotherUsersMailboxAsTheWindowDoes) {
  Put(0, Incoming("Waiting"));
  mailbox_.Close();
  struct Case {
    std::int16_t version;
    net::ObjectId owner;
    std::string refusal;
  };
  // Each case is wrong in one field: 58 comes with the right owner, and 57 gets past the version
  // check so that the owner is what is refused.
  const Case cases[] = {
      {58, bob_, "Version Error !: Can Not Read Mail From The Newer  V 58 MailBox\n"},
      {57, carl_, "MailBox Security Manager.: Wrong MailBox Header ID\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    // From the second case on, this reads the file as the case before left it. Both header fields
    // are therefore set every time; otherwise version 58 would still be there when the owner is
    // tested.
    std::string bytes = ReadFile(BobMailbox().string());
    store::MailboxHeader header;
    // The header is laid over the first bytes of the file and copied back to the same place, so
    // everything behind it stays as it was.
    std::copy_n(bytes.begin(), header.bytes.size(), header.bytes.begin());
    header.SetMailboxVersion(c.version);
    header.SetOwnerId(static_cast<std::int32_t>(c.owner));
    std::copy(header.bytes.begin(), header.bytes.end(), bytes.begin());
    WriteFile(BobMailbox().string(), bytes);
    // The commands that merely list must refuse as well, and the file is compared after each run,
    // so a change is pinned to the command that made it.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"read", "--keep"}, {"read", "--keep-none"}, {"archive", "delete", "1"}, {"archive", "list"}, {"list"}}) {
      SCOPED_TRACE(command.front() + " " + command.back());
      const CliRun run = Bob(command);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.refusal);
      EXPECT_EQ(ReadFile(BobMailbox().string()), bytes);
      EXPECT_EQ(Slots(), std::vector<std::string>{"MAIL00.IN"});
    }
  }
}

// --keep promises to archive every message it reads: with 238 entries and
// five waiting it keeps two, says which three stay, leaves them and fails.
TEST_F(ReadCliTest, ReadKeepNeverDeletesWhatAFullArchiveCannotTake) {
  const auto filler = server_.root() / "FILLER.IN";
  Put(0, Incoming("Old"));
  // Moving the file out of the mail directory frees slot 0 and keeps the filler from counting as a
  // waiting message, while AppendEntry can still read it.
  std::filesystem::rename(SlotPath(0), filler);
  // The archive holds 240 entries, so 238 leave two places for the five messages put next.
  for (int i = 0; i < 238; ++i) ASSERT_TRUE(mailbox_.AppendEntry(filler));
  for (int slot = 0; slot < 5; ++slot) Put(slot, Incoming("New " + std::to_string(slot)));
  mailbox_.Close();

  const CliRun run = Bob({"read", "--keep"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // Of five read, two fit and are deleted; the other 5 - 2 = 3 keep their slots. Deleted must not
  // exceed archived here, or mail would be lost.
  EXPECT_NE(run.out.find("5 read, 2 archived, 2 deleted, 3 stayed waiting\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Kestrel Warrning !: Warrning !"), std::string::npos) << run.err;
  for (const char* name : {"MAIL02.IN", "MAIL03.IN", "MAIL04.IN"}) {
    EXPECT_NE(run.err.find(std::string(name) + ": the archive mailbox is full"), std::string::npos) << run.err;
  }
  EXPECT_EQ(Slots(), (std::vector<std::string>{"MAIL02.IN", "MAIL03.IN", "MAIL04.IN"}));
  ASSERT_TRUE(store::Mailbox::OpenMailbox(BobDir(), text::HexId(bob_), mailbox_));
  // 238 fillers and the two new messages.
  EXPECT_EQ(Archived().size(), 240u);
  mailbox_.Close();

  // --keep-none reads them, keeps nothing and deletes them, as it says.
  const CliRun none = Bob({"read", "--keep-none"});
  // Nothing is to be archived, so the full archive is no obstacle and the three left over are
  // deleted.
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(Slots(), std::vector<std::string>{});
}

// A waiting file that cannot be opened (an I/O error, a full disk) stays
// waiting, and read says so and fails.
TEST_F(ReadCliTest, ReadFailsWhenAWaitingFileCannotBeOpened) {
  // A trial run on a harmless command: it fails both when strace is not installed and when tracing
  // is not permitted.
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here (no ptrace in this container)";
  }
  Put(0, Incoming("Fine"));
  const std::string broken = Put(1, Incoming("Broken")).string();
  mailbox_.Close();
  for (const char* error : {"EIO", "ENOSPC"}) {
    SCOPED_TRACE(error);
    // The -P filter limits the injected error to calls on this one path, so the tool's other opens
    // succeed; -f follows any child processes.
    const CliRun run = Bob({"strace", "-f", "-qq", "-o", "/dev/null", "-P", broken, "-e", "trace=openat", "-e",
                            std::string("inject=openat:error=") + error, KESTREL_CLI, "read", "--keep"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.out.find("stayed waiting"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("MAIL01.IN"), std::string::npos) << run.err;
    // The first round archives MAIL00.IN, so in the second the broken file waits alone. The
    // expected slots are the same both times.
    EXPECT_EQ(Slots(), std::vector<std::string>{"MAIL01.IN"});
  }
  // Without the injected error the same file is read normally, which shows that the failed runs
  // did it no harm.
  EXPECT_EQ(Bob({"read", "--keep"}).exit_code, 0);
  EXPECT_EQ(Slots(), std::vector<std::string>{});
  ASSERT_TRUE(store::Mailbox::OpenMailbox(BobDir(), text::HexId(bob_), mailbox_));
  EXPECT_EQ(Archived(), (std::vector<std::string>{"Fine", "Broken"}));
}

// Senders in several processes while the reader drains with --keep, the
// archive filling up on the way (places are made by deleting old entries):
// every message sent ends in the archive exactly once, none is lost and
// none is left waiting.
TEST_F(ReadCliTest, ALoadOfSendersWhileReadKeepDrainsLosesDoublesAndStrandsNothing) {
  constexpr int kSenders = 4;
  constexpr int kEach = 25;
  constexpr int kFillers = 200;  // 40 places left for 100 messages
  const auto filler = server_.root() / "FILLER.IN";
  Put(0, Incoming("Filler"));
  std::filesystem::rename(SlotPath(0), filler);
  for (int i = 0; i < kFillers; ++i) ASSERT_TRUE(mailbox_.AppendEntry(filler));
  // Closed before the forks as well as for the tool, so that no sender inherits an open mailbox.
  mailbox_.Close();

  std::vector<pid_t> senders;
  for (int s = 0; s < kSenders; ++s) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const mail::Identity environment{*alice_station_->client,   desktop_, text::HexId(alice_), "ALICE",
                                       alice_station_->sys_drive, ""};
      for (int n = 0; n < kEach; ++n) {
        const std::string comment = "S" + std::to_string(s) + "-" + std::to_string(n);
        // The name holds the sender and the message number, as in outS2-7.nts, so the processes do
        // not write over each other's source files.
        const auto source = server_.root() / ("out" + comment + ".nts");
        WriteIncoming(Incoming(comment), source, text::HexId8(bob_) + " ", text::HexId(alice_), server_.root());
        // A full mail directory makes the sender wait, as a user tries again.
        while (!mail::DeliverToUser(environment, source.string(), "BOB", text::HexId(bob_), false)) ::usleep(20000);
      }
      ::_exit(0);
    }
    senders.push_back(pid);
  }

  int full = 0;
  const auto drain = [&] {
    const CliRun run = Bob({"read", "--keep"});
    if (run.exit_code == 0) return;
    // Only a full archive may leave mail waiting; room is made at the front.
    EXPECT_NE(run.err.find("the archive mailbox is full"), std::string::npos) << run.err;
    ++full;
    // Deleting position 1 ten times removes the ten oldest entries, as the rest move down each
    // time. These are fillers: with 40 places at the start, 100 messages need 60 more, so six full
    // rounds suffice and 140 of the 200 fillers remain.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Bob({"archive", "delete", "1"}).exit_code, 0);
  };
  for (bool running = true; running;) {
    drain();
    running = false;
    // With WNOHANG, waitpid returns 0 while a child is still running. For one that has ended it
    // returns its pid and, if asked again, -1, so neither keeps the loop going.
    for (const pid_t pid : senders) running = running || ::waitpid(pid, nullptr, WNOHANG) == 0;
  }
  for (const pid_t pid : senders) ::waitpid(pid, nullptr, 0);
  // A message may arrive after the last drain but before its sender is seen to have ended. The
  // limit of ten makes stuck mail fail the check below instead of looping forever.
  for (int i = 0; i < 10 && !Slots().empty(); ++i) drain();

  EXPECT_EQ(Slots(), std::vector<std::string>{}) << "stranded";
  // Guards the test itself: without a full archive, the case it is meant for would not have been
  // exercised.
  EXPECT_GT(full, 0) << "the archive never filled";
  ASSERT_TRUE(store::Mailbox::OpenMailbox(BobDir(), text::HexId(bob_), mailbox_));
  std::map<std::string, int> archived;
  for (const std::string& subject : Archived()) {
    if (subject != "Filler") ++archived[subject];
  }
  int lost = 0;
  int doubled = 0;
  for (int s = 0; s < kSenders; ++s) {
    for (int n = 0; n < kEach; ++n) {
      // Looking up a missing subject adds it with a count of 0, so a lost message does not lower
      // the map's size. The lost counter reports it, and the size check below catches subjects
      // that nobody sent.
      const int copies = archived["S" + std::to_string(s) + "-" + std::to_string(n)];
      lost += copies == 0 ? 1 : 0;
      doubled += copies > 1 ? 1 : 0;
    }
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(archived.size(), static_cast<std::size_t>(kSenders * kEach));
  RecordProperty("full_archive_reads", full);
}

// The three messages differ in where a search word stands (subject, body or sender), and the
// second body has lines that mbox quoting must change and a reader must be able to restore.
TEST_F(ReadCliTest, ArchiveListsShowsSearchesDeletesAndExportsAnMboxThatPythonReads) {
  Put(0, Incoming("Alpha").Body("Plain text"));
  Put(1, Incoming("Quarterly budget").Body("From the desk of Alice\r\n>From quoted\r\nEnd"));
  Put(2, Incoming("Gamma").Body("Nothing about BUDGETS here"));
  mailbox_.Close();
  ASSERT_EQ(Bob({"read", "--keep"}).exit_code, 0);

  const CliRun list = Bob({"archive", "--json", "list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  const nlohmann::json entries = nlohmann::json::parse(list.out);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2]["comment"], "Gamma");
  EXPECT_EQ(entries[2]["position"], 3);

  struct Search {
    const char* text;
    std::vector<int> positions;
  };
  // Case is ignored and several fields are searched: budget matches the subject of 2 and BUDGETS
  // in the body of 3, and alice matches all three through the sender. Positions count from 1 and
  // must come in archive order.
  for (const Search& search :
       {Search{"budget", {2, 3}}, Search{"DESK", {2}}, Search{"alice", {1, 2, 3}}, Search{"nowhere", {}}}) {
    SCOPED_TRACE(search.text);
    const CliRun found = Bob({"archive", "--json", "search", search.text});
    ASSERT_EQ(found.exit_code, 0) << found.err;
    std::vector<int> positions;
    for (const auto& entry : nlohmann::json::parse(found.out)) positions.push_back(entry["position"]);
    EXPECT_EQ(positions, search.positions);
  }

  const CliRun shown = Bob({"archive", "show", "2"});
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_NE(shown.out.find("Comment: Quarterly budget\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("From the desk of Alice\n>From quoted\nEnd"), std::string::npos) << shown.out;
  EXPECT_EQ(Bob({"archive", "show", "4"}).exit_code, 1);

  const std::string mbox = (server_.root() / "archive.mbox").string();
  const CliRun exported = Bob({"archive", "export", "--mbox", mbox});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  // A standard reader: Python's mailbox module, undoing the mboxrd quoting.
  const std::string script =
      "import mailbox,re,sys\n"
      "for m in mailbox.mbox(sys.argv[1]):\n"
      "  body = re.sub(r'(?m)^>(>*From )', r'\\1', m.get_payload())\n"
      "  print(m['From'], '|', m['Subject'], '|', m['Date'], '|', repr(body))\n";
  // Run from a file, so the script's quotes and backslashes need no escaping for the shell.
  WriteFile((server_.root() / "read.py").string(), script);
  FILE* python = ::popen(("python3 " + (server_.root() / "read.py").string() + " " + mbox).c_str(), "r");
  ASSERT_NE(python, nullptr);
  std::string seen;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, python) != nullptr) seen += buffer;
  if (::pclose(python) != 0) GTEST_SKIP() << "python3 cannot read it here: " << seen;
  // The date is taken from the export, since the time of sending is not fixed here. Adding 6 skips
  // the field name, and 31 is the length of a date such as Tue, 29 Feb 2000 13:05:00 -0000.
  const std::string date = ReadFile(mbox).substr(ReadFile(mbox).find("Date: ") + 6, 31);
  const std::string alice = "ALICE <ALICE@TESTSRV.invalid>";
  EXPECT_EQ(seen, alice + " | Alpha | " + date + " | 'Plain text\\n'\n" + alice + " | Quarterly budget | " + date +
                      " | 'From the desk of Alice\\n>From quoted\\nEnd\\n'\n" + alice + " | Gamma | " + date +
                      " | 'Nothing about BUDGETS here\\n'\n");

  const CliRun deleted = Bob({"archive", "delete", "1"});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
  EXPECT_EQ(nlohmann::json::parse(Bob({"archive", "--json", "list"}).out).size(), 2u);
}

// An attachment kept with its message: marked in the listing, extracted by
// position, exported as a MIME part that Python's email module gives back
// byte for byte, kept through a compaction, and a damaged folder said to be.
TEST_F(ReadCliTest, AKeptAttachmentIsListedExtractedExportedAndKeptThroughACompaction) {
  std::string bytes;
  // 769 bytes: each value three times and a final zero. One byte more than a multiple of 3 also
  // means that base64 has to pad the end.
  for (int i = 0; i < 3 * 256 + 1; ++i) bytes += static_cast<char>(i % 256);
  Put(0, Incoming("Plain"));
  // The body is awkward on purpose: its first line needs From quoting, and its second looks like a
  // MIME boundary, which must not split the exported message.
  Put(1, Incoming("With file").Body("From here\r\n--=_kestrel_part_0").Attach(bytes));
  mailbox_.Close();
  ASSERT_EQ(Bob({"read", "--keep"}).exit_code, 0);
  const std::filesystem::path folder = BobDir() / store::AttachmentFolderName(text::HexId(bob_));
  // lstat does not follow a symbolic link, so the mode is that of the entry itself; the mask keeps
  // the permission and special bits and drops the file type.
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  const CliRun listed = Bob({"archive", "list"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out.find("Plain  [attachment"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("With file  [attachment ATTACH.DAT]\n"), std::string::npos) << listed.out;
  const nlohmann::json entries = nlohmann::json::parse(Bob({"archive", "--json", "list"}).out);
  EXPECT_TRUE(entries[0]["attachment"].is_null());
  EXPECT_EQ(entries[1]["attachment"], (nlohmann::json{{"name", "ATTACH.DAT"}, {"size", bytes.size()}}));

  const std::filesystem::path out = server_.root() / "OUT";
  std::filesystem::create_directory(out);
  const CliRun extracted = Bob({"archive", "extract", "2", "--to", out.string()});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_TRUE(ReadFile((out / "ATTACH.DAT").string()) == bytes);
  // A second extraction must not overwrite the first. The two after it fail for other reasons:
  // entry 1 has no attachment, and there is no entry 3.
  const CliRun again = Bob({"archive", "extract", "2", "--to", out.string()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("the file exists"), std::string::npos) << again.err;
  EXPECT_EQ(Bob({"archive", "extract", "1", "--to", out.string()}).exit_code, 1);
  EXPECT_EQ(Bob({"archive", "extract", "3", "--to", out.string()}).exit_code, 1);

  const std::string mbox = (server_.root() / "archive.mbox").string();
  ASSERT_EQ(Bob({"archive", "export", "--mbox", mbox}).exit_code, 0);
  const std::string script =
      "import mailbox,sys\n"
      "for m in mailbox.mbox(sys.argv[1]):\n"
      "  for part in m.walk():\n"
      "    if part.get_filename():\n"
      "      sys.stdout.write(m['Subject'] + '|' + part.get_filename() + '|' + part.get_payload(decode=True).hex())\n"
      "    elif part.get_content_type() == 'text/plain':\n"
      "      sys.stdout.write(m['Subject'] + ':' + repr(part.get_payload()) + '\\n')\n";
  WriteFile((server_.root() / "parts.py").string(), script);
  FILE* python = ::popen(("python3 " + (server_.root() / "parts.py").string() + " " + mbox).c_str(), "r");
  ASSERT_NE(python, nullptr);
  std::string seen;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, python) != nullptr) seen += buffer;
  if (::pclose(python) != 0) GTEST_SKIP() << "python3 cannot read it here: " << seen;
  std::string hex;
  for (const char c : bytes) {
    char two[3];
    // Without the cast a signed char 0x80 would be widened and print as ffffff80, cut to ff by the
    // three-byte buffer.
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    hex += two;
  }
  // The quoted From line keeps its mark because this script does not undo the quoting, and the
  // boundary-like line is still part of the text.
  EXPECT_EQ(seen, "Plain:'Dear Bob\\n'\nWith file:'>From here\\n--=_kestrel_part_0\\n'\nWith file|ATTACH.DAT|" + hex);

  // The first entry goes: the second moves down and keeps its attachment.
  ASSERT_EQ(Bob({"archive", "delete", "1"}).exit_code, 0);
  const nlohmann::json after = nlohmann::json::parse(Bob({"archive", "--json", "list"}).out);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["attachment"]["name"], "ATTACH.DAT");
  ASSERT_EQ(Bob({"archive", "delete", "1"}).exit_code, 0);
  // The folder itself stays; the file in it goes along with the entry that owned it.
  EXPECT_TRUE(std::filesystem::is_empty(folder));  // swept with its entry

  // A folder that is not user-only is not used; the archive still opens.
  Put(0, Incoming("Again").Attach(bytes));
  mailbox_.Close();
  ASSERT_EQ(Bob({"read", "--keep"}).exit_code, 0);
  ::chmod(folder.c_str(), 0755);
  const CliRun damaged = Bob({"archive", "list"});
  // The listing still succeeds: the problem goes to the error stream, and the entry is shown
  // without its attachment mark.
  EXPECT_EQ(damaged.exit_code, 0);
  EXPECT_NE(damaged.err.find("the attachments are missing: the attachment folder " +
                             store::AttachmentFolderName(text::HexId(bob_)) + " is not used: its mode is 0755"),
            std::string::npos)
      << damaged.err;
  EXPECT_EQ(damaged.out.find("[attachment"), std::string::npos) << damaged.out;
}

TEST(MboxrdMessage, QuotesFromLinesAndEncodesNonAsciiHeaders) {
  // No recipients are given and the time stamp is 0, which gives the placeholder To line and the
  // 1970 date checked below.
  mail::ArchivedMessage message{"J\xd6RG", "Caf\xe9", 0, "From me\r\n>>From you\r\nFromage\r\n", {}};
  const std::string text = mail::MboxrdMessage(message, "HQ", "<1.1@HQ.invalid>");
  EXPECT_EQ(text.substr(0, text.find('\n')), "From J_RG Thu Jan  1 00:00:00 1970");
  // The single byte D6 becomes the UTF-8 pair C3 96 before the base64 step, so the display name
  // survives; the address part must be plain ASCII and has an underscore instead.
  EXPECT_NE(text.find("\nFrom: =?utf-8?b?SsOWUkc=?= <J_RG@HQ.invalid>\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTo: undisclosed-recipients:;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nSubject: =?utf-8?b?Q2Fmw6k=?=\n"), std::string::npos) << text;
  // Lines of any number of > signs followed by From and a space gain one more >, so a reader can
  // remove exactly one. Fromage lacks the space and stays as it is, and a blank line ends the
  // message.
  EXPECT_NE(text.find("\n\n>From me\n>>>From you\nFromage\n\n"), std::string::npos) << text;
  // A leap day in a century year, which exists because 2000 is divisible by 400. The zone -0000
  // says that the local offset is not known.
  EXPECT_EQ(mail::MailHeaderDate(store::PackDateStamp("29-02-2000 13:05:00")), "Tue, 29 Feb 2000 13:05:00 -0000");
}

}  // namespace
}  // namespace mail_testing
