// kestrel-cli's output as other users' text reaches it: a sender's controls
// shown, never obeyed; the mailbox password before anything is shown; JSON
// wherever asked, with ISO dates; and the archive exported as an mbox file
// that standard mail readers take.

#include <cctype>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "mail/archive_export.h"
#include "mail/mailbox_password.h"
#include "reading_fixture.h"
#include "store/date_stamp.h"
#include "store/record_file.h"
#include "text/cp1252.h"
#include "text/hex_id.h"

namespace mail_testing {
namespace {

using nlohmann::json;

// A string_view cannot be added to a std::string with +, so the expected texts below wrap it in
// std::string first.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// What a terminal may be given: no control but TAB and LF, no DEL, no C1
// control (U+0080..U+009F is 0xC2 0x80..0x9F in UTF-8). JSON leaves DEL as
// it is (terminals ignore it) and escapes the rest.
::testing::AssertionResult ShowsNoControl(const std::string& out, bool as_json = false) {
  // Going byte by byte is enough in UTF-8: the bytes of a longer character are 0x80 or above, so
  // none of them can pass for a C0 control or DEL.
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Where char is signed, a byte above 0x7F would be negative and fall under the test for less
    // than 0x20, so it is made unsigned first.
    const auto byte = static_cast<unsigned char>(out[i]);
    // The byte after 0xC2 decides: 0xC2 0x9B is a C1 control and fails, 0xC2 0xA9 is a printable
    // sign and passes. The bound on i + 1 keeps a 0xC2 at the very end from reading past the text.
    const bool c1 = byte == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xA0;
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || (byte == 0x7F && !as_json) || c1) {
      return ::testing::AssertionFailure()
             << "byte " << static_cast<int>(byte) << " at " << i << " of " << ::testing::PrintToString(out);
    }
  }
  return ::testing::AssertionSuccess();
}

// Writes the script to check.py in dir and runs it through the shell. args goes into the command
// unquoted, so the shell splits it at blanks. Standard error is merged into the result: a
// traceback shows up in the failure message, but a script that warns and still exits with 0 would
// spoil the JSON its callers parse.
std::string RunPython(const std::filesystem::path& dir, const std::string& script, const std::string& args) {
  WriteFile((dir / "check.py").string(), script);
  FILE* python = ::popen(("python3 " + (dir / "check.py").string() + " " + args + " 2>&1").c_str(), "r");
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // string. The code below therefore has to cope with a null pipe itself.
  EXPECT_NE(python, nullptr);
  std::string seen;
  char buffer[4096];
  while (python != nullptr && std::fgets(buffer, sizeof buffer, python) != nullptr) seen += buffer;
  // pclose gives the wait status, which is 0 just when the shell exited normally with 0. The -1
  // for a pipe that was not opened makes the check below fail as well.
  const int status = python != nullptr ? ::pclose(python) : -1;
  EXPECT_EQ(status, 0) << seen;
  return seen;
}

// A program on a pseudo-terminal of its own (its controlling terminal):
// each answer is typed once the transcript shows `prompt` once more. Its
// standard output and error go to files, unless the prompt is empty.
struct TerminalRun {
  // Stays -1 when the fork failed or when a signal ended the program, so it cannot be mistaken for
  // an exit code.
  int exit_code = -1;
  std::string transcript;  // everything written to the terminal
  std::string out;
  std::string err;
};

// args is taken by value because argv points into its strings, which must stay alive and writable
// until the child has called execvp.
TerminalRun RunOnTerminal(const std::filesystem::path& scratch, std::vector<std::string> args,
                          const std::vector<std::pair<std::string, std::string>>& environment, std::string_view prompt,
                          const std::vector<std::string>& answers) {
  const std::string out_path = (scratch / "tty.out").string();
  const std::string err_path = (scratch / "tty.err").string();
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // execvp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  // A new pseudo-terminal has no useful size of its own; a full-screen program such as mutt needs
  // rows and columns to lay out its screen.
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  // The child starts with the terminal as descriptors 0, 1 and 2 and as its controlling terminal,
  // so /dev/tty opens it too. The parent reads and types through master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    // Only descriptors 1 and 2 are moved to files; input stays on the terminal. The transcript
    // then holds just what is written to the terminal itself, apart from the program's output.
    // With an empty prompt nothing is moved, and a screen program draws into the transcript.
    if (!prompt.empty()) {
      ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  EXPECT_GT(pid, 0);
  if (pid <= 0) return run;
  // Bounds the whole conversation, so that a program waiting for an answer that is not in the list
  // cannot hang the test run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Counts the places where the text stands in the transcript so far. An empty text counts as 0,
  // since find would otherwise match it at each position.
  const auto count = [&](std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = run.transcript.find(what); !what.empty() && at != std::string::npos;
         at = run.transcript.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  std::size_t typed = 0;
  bool open = true;
  while (open && std::chrono::steady_clock::now() < deadline) {
    // Answer number typed, counted from 0, waits for typed + 1 prompts: the second one is sent
    // only after the prompt has been seen twice. The transcript is searched as a whole, so a
    // prompt split over two reads is still found.
    if (typed < answers.size() && count(prompt) > typed) {
      // The Enter key sends CR, which a terminal in its usual mode hands to the program as LF.
      const std::string line = answers[typed++] + "\r";
      EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      continue;
    }
    pollfd watch{master, POLLIN, 0};
    // Waits at most 200 ms, so the deadline is looked at again even when the program writes
    // nothing.
    if (::poll(&watch, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.transcript.append(buffer, static_cast<std::size_t>(n));
    } else {
      open = false;  // EIO: the program and its terminal are gone
    }
  }
  // Still open means that the deadline passed. The kill comes before waitpid, which would
  // otherwise block for as long as the program runs.
  if (open) ::kill(pid, SIGKILL);
  int status = 0;
  // Waited for while master is still open: closing it hangs up the terminal, and the SIGHUP could
  // end a program that was about to exit by itself and so change its status.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The same condition as in the child: without a prompt the two files were not written by this
  // run, and a file left by an earlier run must not be read as its output.
  if (!prompt.empty()) {
    run.out = ReadFile(out_path);
    run.err = ReadFile(err_path);
  }
  return run;
}

class CliOutputTest : public ReadingFixture {
 protected:
  // Runs the command line as BOB from his workstation, with input as its standard input.
  CliRun Bob(std::vector<std::string> args, const std::string& input = {}) {
    return RunCli(server_.root(), bob_station_->dir, std::move(args), input);
  }
  // ALICE's messages read and kept by BOB, the window closed.
  void Archive(const std::vector<Incoming>& messages) {
    // The fixture's own handle on the mailbox is given up first, so that the command opens it
    // without meeting this process. Message i goes to slot i, which makes the order of the list
    // the order in which the tests expect the entries.
    mailbox_.Close();
    for (std::size_t i = 0; i < messages.size(); ++i) Put(static_cast<int>(i), messages[i]);
    const CliRun read = Bob({"read", "--keep"});
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(read.exit_code, 0) << read.err;
  }
  // mailbox_ must be open here. The header is read, changed and written back, so its other fields
  // stay as they were, and what is stored is the scrambled form and not the typed text. After
  // Archive, which closes the mailbox, a test has to open it again first and close it before the
  // next command.
  void SetPassword(std::string_view typed) {
    store::MailboxHeader header;
    ASSERT_TRUE(mailbox_.ReadHeader(header));
    header.SetPassword(mail::ScrambledPassword(typed));
    ASSERT_TRUE(mailbox_.WriteHeader(header));
  }
  // The date stamp of a message file, rewritten.
  static void Restamp(const std::filesystem::path& path, std::int32_t stamp) {
    // Record 1 of a message file is its header. It is read and written back whole, so that nothing
    // but the stamp changes.
    store::RecordFile file = store::RecordFile::Open(path, store::OpenMode::ReadWrite);
    ASSERT_TRUE(file.is_open());
    store::HeaderRecord header;
    ASSERT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    header.SetDateStamp(stamp);
    ASSERT_EQ(file.WriteRecord(1, header.bytes), store::IoStatus::Ok);
  }
};

// A comment and a body as a hostile sender writes them: colours, the
// window's title, a lone CR, an undefined code page byte, DEL.
const Incoming& Hostile() {
  // On a terminal the lone CR in the body would let "unpaid" overwrite "paid". When editing these
  // literals, mind that a \x escape swallows every hex digit after it, so the next character must
  // not be one, while an octal escape ends after three digits.
  static const Incoming hostile = Incoming("c\033[31mred\x9d\r")
                                      .From("EVE\033[2J")
                                      .Body("\033]0;owned\007title\r\npaid\runpaid\r\nbad \x90\x81 bytes\x7f\tend");
  return hostile;
}

// The order of the steps counts: list and dump look at the slots while the messages wait, the two
// reads then move three messages to the archive, and the archive commands refer to them as 1 to 3.
TEST_F(CliOutputTest, ASendersControlsAreShownNeverObeyedByEveryCommand) {
  mailbox_.Close();
  Put(0, Hostile());
  Put(1, Hostile());
  // Caret notation adds 0x40 to the control: ESC, 0x1B, becomes 0x5B, shown as ^[, and CR, 0x0D,
  // becomes 0x4D, shown as ^M. The undefined byte 0x9D has no character and comes out as U+FFFD.
  const std::string comment = "c^[[31mred" + std::string(kReplacement) + "^M";
  // A CR LF pair ends a line and is shown as a plain LF, whereas the lone CR is shown as ^M. TAB
  // passes through, and DEL becomes ^?.
  const std::string body = "^[]0;owned^Gtitle\npaid^Munpaid\nbad " + std::string(kReplacement) +
                           std::string(kReplacement) + " bytes^?\tend";
  // JSON keeps the text, escaped as JSON escapes controls.
  const std::string json_comment = "c\033[31mred" + std::string(kReplacement) + "\r";
  const std::string json_body = "\033]0;owned\007title\npaid\runpaid\nbad " + std::string(kReplacement) +
                                std::string(kReplacement) + " bytes\x7f\tend";

  struct Shown {
    std::vector<std::string> args;
    std::vector<std::string> holds;  // for a terminal
  };
  // Both output streams are checked, as a sender's text could also reach the terminal through an
  // error message.
  const auto check_text = [&](const Shown& shown) {
    SCOPED_TRACE(::testing::PrintToString(shown.args));
    const CliRun run = Bob(shown.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(ShowsNoControl(run.out));
    EXPECT_TRUE(ShowsNoControl(run.err));
    for (const std::string& text : shown.holds) EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
  };
  // Looks at the raw output before parsing, since parsing turns the escapes back into the
  // controls. Output that is not JSON makes parse throw, which gtest reports as a failure.
  const auto check_json = [&](std::vector<std::string> args) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CliRun run = Bob(std::move(args));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(ShowsNoControl(run.out, true));  // every control escaped
    return json::parse(run.out);
  };

  check_text({{"list"}, {"EVE^[[2J", comment}});
  EXPECT_EQ(check_json({"list", "--json"})["incoming"][0]["comment"], json_comment);
  // dump names a file and not a slot, and has to run before the read below empties slot 0.
  const json dumped = check_json({"dump", SlotPath(0).string()});
  EXPECT_EQ(dumped["sender_name"], "EVE\033[2J");
  // dump gives the body with its CR LF as stored, unlike the JSON of read and archive show, where
  // line ends are LF.
  EXPECT_EQ(dumped["body"], "\033]0;owned\007title\r\npaid\runpaid\r\nbad " + std::string(kReplacement) +
                                std::string(kReplacement) + " bytes\x7f\tend");
  check_text({{"read", "--keep"}, {"From: EVE^[[2J", "Comment: " + comment + "\n", body}});
  // The read above emptied both slots, so a third message is put in for the JSON form. It becomes
  // archive entry 3.
  Put(0, Hostile());
  const json read = check_json({"read", "--keep", "--json"});
  EXPECT_EQ(read["messages"][0]["comment"], json_comment);
  EXPECT_EQ(read["messages"][0]["body"], json_body);

  check_text({{"archive", "list"}, {"EVE^[[2J", comment}});
  check_text({{"archive", "show", "3"}, {"From: EVE^[[2J", "Comment: " + comment + "\n", body}});
  // Search results carry the entry's number in the archive, the one that show and delete take, and
  // not a count of the matches.
  check_text({{"archive", "search", "owned"}, {"  1  EVE^[[2J", "  3  EVE^[[2J"}});
  const json shown = check_json({"archive", "show", "2", "--json"});
  EXPECT_EQ(shown["sender"], "EVE\033[2J");
  EXPECT_EQ(shown["comment"], json_comment);
  EXPECT_EQ(shown["body"], json_body);
  const json box = check_json({"dump", (BobDir() / store::MailboxFileName(text::HexId(bob_))).string()});
  ASSERT_EQ(box["entries"].size(), 3u);
  EXPECT_EQ(box["entries"][2]["comment"], json_comment);
}

// Every command is first refused three ways, then nothing may have changed, and only then is each
// one run with the right password.
TEST_F(CliOutputTest, EveryCommandOnThisUsersMailWantsThePassword) {
  Archive({Incoming("Secret plans")});
  // Archive left the mailbox closed. It is opened to set the password and closed again before a
  // command runs.
  ASSERT_TRUE(store::Mailbox::OpenMailbox(BobDir(), text::HexId(bob_), mailbox_));
  SetPassword("Open Sesame");
  mailbox_.Close();
  // One message has to wait, so that a refused read would be noticed by the missing slot.
  Put(0, Incoming("Waiting"));
  const std::string mbox = (server_.root() / "out.mbox").string();
  // The order matters in the second pass, where the commands take effect: delete comes last
  // because show, search and export need entry 1 to be there.
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"read", "--keep-none"},
      {"archive", "list"},
      {"archive", "show", "1"},
      {"archive", "search", "plans"},
      {"archive", "export", "--mbox", mbox},
      {"archive", "delete", "1"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    // No terminal to ask on (the runner leaves none) and no --password-stdin.
    const CliRun refused = Bob(command);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--password-stdin"), std::string::npos) << refused.err;
    std::vector<std::string> from_stdin = command;
    from_stdin.push_back("--password-stdin");
    // One letter short of the password, so a comparison that stopped at the end of the typed text
    // would let it through.
    const CliRun wrong = Bob(from_stdin, "open sesam\n");
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "MailBox Security Manager: Incorrect Password\n");
    const CliRun empty = Bob(from_stdin, "");
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.out, "");
  }
  // Checked after all the refusals and before the first accepted command, which is the only place
  // where the slot and the missing export prove that the refused commands did nothing.
  EXPECT_EQ(Slots(), std::vector<std::string>{"MAIL00.IN"});
  EXPECT_FALSE(std::filesystem::exists(mbox));
  // Any case, trailing blanks, CR LF: the password the window takes.
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    std::vector<std::string> from_stdin = command;
    from_stdin.insert(from_stdin.begin() + 1, "--password-stdin");  // the option anywhere
    // The insertion gives {"archive", "--password-stdin", "show", "1"}; the swap makes it
    // {"archive", "show", "--password-stdin", "1"}. archive list is left alone and so tries the
    // option ahead of the subcommand.
    if (command[0] == "archive" && command[1] != "list") std::swap(from_stdin[1], from_stdin[2]);
    const CliRun right = Bob(from_stdin, "OPEN sesame  \r\n");
    EXPECT_EQ(right.exit_code, 0) << right.err;
  }
  // The accepted read --keep-none took the waiting message.
  EXPECT_EQ(Slots(), std::vector<std::string>{});
}

TEST_F(CliOutputTest, TheTerminalIsAskedThreeTimesWithoutEcho) {
  Archive({Incoming("Secret plans")});
  ASSERT_TRUE(store::Mailbox::OpenMailbox(BobDir(), text::HexId(bob_), mailbox_));
  SetPassword("Sesame");
  mailbox_.Close();
  // These runs do not go through RunCli, so the variable that says which workstation the command
  // runs on has to be set here.
  const std::vector<std::pair<std::string, std::string>> environment = {{"NW_WORKSTATION", bob_station_->dir}};
  const std::vector<std::string> archive_list = {KESTREL_CLI, "archive", "list"};

  // The prompt to wait for is the tail of "Please Enter Your Password: ". With its colon it does
  // not occur in "Incorrect Password Please Try Again", so each attempt counts once.
  const TerminalRun third = RunOnTerminal(server_.root(), archive_list, environment,
                                          "Password: ", {"wrong-one", "wrong-two", "sesame"});
  EXPECT_EQ(third.exit_code, 0) << third.err << third.transcript;
  EXPECT_NE(third.out.find("Secret plans"), std::string::npos) << third.out;
  // Compared whole, so that a single echoed character would fail it. The CR before each LF is
  // added by the terminal on output.
  EXPECT_EQ(third.transcript,
            "Please Enter Your Password: \r\nIncorrect Password Please Try Again\r\n"
            "Please Enter Your Password: \r\nIncorrect Password Please Try Again\r\n"
            "Please Enter Your Password: \r\n");  // nothing typed is shown

  const TerminalRun wrong = RunOnTerminal(server_.root(), archive_list, environment,
                                          "Password: ", {"one", "two", "three"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, "MailBox Security Manager: 3 Incorrect Password Attempts !\n");
  EXPECT_EQ(wrong.transcript.find("three"), std::string::npos) << wrong.transcript;

  // The terminal echoes again afterwards.
  const TerminalRun after = RunOnTerminal(
      server_.root(), {"sh", "-c", "\"$0\" archive list; printf 'Password: ' >/dev/tty; read x", KESTREL_CLI},
      environment, "Password: ", {"sesame", "visible"});
  // The shell prints the same prompt text after the command has ended, so the second answer goes
  // to its read. That word can reach the transcript only by the terminal's echo. The exit code is
  // that of read, the last command of the script.
  EXPECT_EQ(after.exit_code, 0);
  EXPECT_NE(after.transcript.find("visible"), std::string::npos) << after.transcript;
}

TEST_F(CliOutputTest, JsonAfterTheSubcommandWithIsoDates) {
  mailbox_.Close();
  const std::int32_t leap = store::PackDateStamp("29-02-2000 13:05:00");
  // iso is a json value so that it can hold null, which is what a stamp without a valid date must
  // give.
  struct Dated {
    std::int32_t stamp;
    json iso;
  };
  const std::vector<Dated> dates = {
      {leap, "2000-02-29T13:05"},
      {store::PackDateStamp("05-03-2024 00:00:00"), "2024-03-05T00:00"},  // midnight: the time word is 0
      {0, nullptr},                                                       // no date
      {leap + 2, nullptr},                                                // 31 February
  };
  // Put returns the path of the slot file it wrote, and Restamp changes the date in it.
  for (std::size_t i = 0; i < dates.size(); ++i) Restamp(Put(static_cast<int>(i), Incoming("Dated")), dates[i].stamp);
  // at() throws when the key is missing, so an absent date_iso is not taken for the null that two
  // of the entries expect.
  const auto iso_dates = [](const json& list) {
    std::vector<json> isos;
    for (const json& entry : list) isos.push_back(entry.at("date_iso"));
    return isos;
  };
  std::vector<json> expected;
  for (const Dated& dated : dates) expected.push_back(dated.iso);

  const CliRun listed = Bob({"list", "--json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(iso_dates(json::parse(listed.out)["incoming"]), expected);
  EXPECT_EQ(json::parse(listed.out)["incoming"][0]["date"], "29-02-2000 13:05");
  EXPECT_EQ(json::parse(Bob({"dump", SlotPath(0).string()}).out)["date_iso"], "2000-02-29T13:05");
  // Also moves the four messages to the archive, in slot order, for the commands below.
  const CliRun read = Bob({"read", "--keep", "--json"});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(iso_dates(json::parse(read.out)["messages"]), expected);

  // --json is accepted after the subcommand, before it and after the search text. "dated" finds
  // all four comments "Dated", so each command must give the same four dates.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"archive", "list", "--json"}, {"archive", "--json", "list"}, {"archive", "search", "dated", "--json"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CliRun run = Bob(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(iso_dates(json::parse(run.out)), expected);
  }
  const CliRun shown = Bob({"archive", "show", "3", "--json"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  // Entry 3 is the message stamped 0, the third in the list of dates.
  EXPECT_EQ(json::parse(shown.out)["date_iso"], nullptr);
  EXPECT_EQ(json::parse(shown.out)["body"], "Dear Bob");
  // 2 is the exit code for a command line that is wrong in itself; a command that fails in its
  // work gives 1.
  EXPECT_EQ(Bob({"archive", "export", "--mbox", "-", "--json"}).exit_code, 2);  // no JSON there
}

// Each message of an mbox file as Python's mailbox and email modules read
// it, and the longest RFC 2047 encoded word in the file.
constexpr char kReadMbox[] = R"(
import email, email.policy, json, mailbox, re, sys
def parse(f):
    return email.message_from_binary_file(f, policy=email.policy.default)
out = []
for m in mailbox.mbox(sys.argv[1], factory=parse, create=False):
    out.append({"from": str(m["From"]), "from_address": m["From"].addresses[0].addr_spec,
                "to": [a.addr_spec for a in m["To"].addresses], "subject": str(m["Subject"]),
                "message_id": m["Message-ID"], "date": m["Date"].datetime.strftime("%Y-%m-%dT%H:%M"),
                "body": m.get_content()})
words = re.findall(rb"=\?[^?\s]+\?[bBqQ]\?[^?\s]*\?=", open(sys.argv[1], "rb").read())
print(json.dumps({"messages": out, "longest_word": max([len(w) for w in words] or [0])}))
)";

TEST_F(CliOutputTest, ExportWritesAnMboxThatMailReadersTake) {
  // Long enough to need more than one encoded word: 30 characters are 60 bytes in UTF-8 and 80 in
  // base64, and with the 12 characters around them they would make a word of 92, over the limit of
  // 75.
  const std::string umlauts =
      "\xc4\xd6\xdc\xc4\xd6\xdc\xc4\xd6\xdc\xc4\xd6\xdc\xc4\xd6\xdc"
      "\xc4\xd6\xdc\xc4\xd6\xdc\xc4\xd6\xdc\xc4\xd6\xdc\xc4\xd6\xdc";  // 30 characters
  mailbox_.Close();
  // Recipients are stored as hex ids, each followed by a blank. The body starts with "From ",
  // which an mbox reader would take for the start of a new message if it were not quoted.
  Put(0, Incoming("Quarterly").To(text::HexId8(bob_) + " " + text::HexId8(carl_) + " ").Body("From here\r\nto there"));
  Restamp(Put(1, Incoming(umlauts)), store::PackDateStamp("29-02-2000 13:05:00"));
  Put(2, Incoming("Twice"));
  std::filesystem::copy_file(SlotPath(2), SlotPath(3));  // two identical entries
  ASSERT_EQ(Bob({"read", "--keep"}).exit_code, 0);

  const std::filesystem::path mbox = server_.root() / "archive.mbox";
  const CliRun exported = Bob({"archive", "export", "--mbox", mbox.string()});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(exported.out, "4 archived messages written to " + mbox.string() + "\n");
  // Kept as the reference for the later exports, which must repeat it byte for byte.
  const std::string first = ReadFile(mbox.string());
  const json read = json::parse(RunPython(server_.root(), kReadMbox, mbox.string()));
  const json& messages = read["messages"];
  // Stops here if the count is wrong, because the lines below index a const array, which json does
  // not check.
  ASSERT_EQ(messages.size(), 4u) << read;
  EXPECT_EQ(messages[0]["from"], "ALICE <ALICE@TESTSRV.invalid>");
  EXPECT_EQ(messages[0]["to"], json::array({"BOB@TESTSRV.invalid", "CARL@TESTSRV.invalid"}));
  EXPECT_EQ(messages[0]["body"], ">From here\nto there\n");  // mboxrd quoting, which Python leaves
  EXPECT_EQ(messages[1]["subject"], text::Cp1252ToUtf8(umlauts));
  EXPECT_EQ(messages[1]["date"], "2000-02-29T13:05");
  // This message names no recipients, so the owner of the mailbox stands as the addressee.
  EXPECT_EQ(messages[2]["to"], json::array({"BOB@TESTSRV.invalid"}));
  EXPECT_LE(read["longest_word"], 75);
  std::set<std::string> ids;
  for (const json& message : messages) ids.insert(message["message_id"].get<std::string>());
  EXPECT_EQ(ids.size(), 4u) << read;  // the identical entries too

  // mutt, where installed: it opens the file, counts the messages and
  // decodes their headers as it pipes each message out.
  if (std::system("command -v mutt >/dev/null 2>&1") != 0) {
    std::cout << "[ NOTE     ] mutt is not installed: the mbox is not tried with it\n";
  } else {
    const std::filesystem::path piped = server_.root() / "mutt.out";
    std::string pipe_each;  // every message in turn, as it shows them
    for (int i = 0; i < 4; ++i) pipe_each += "<pipe-entry>cat >> " + piped.string() + "<enter><next-entry>";
    // push feeds these keys to mutt as it starts, and wait_key=no keeps it from pausing after each
    // pipe, since nobody is there to press a key. pipe_decode makes it pass on decoded headers in
    // place of the encoded words.
    WriteFile((server_.root() / "muttrc").string(),
              "set folder=" + server_.root().string() +
                  "\nset mbox_type=mbox\nset charset=utf-8\nset pipe_decode=yes\nset wait_key=no\n"
                  "set read_only=yes\nset quit=yes\npush \"<first-entry>" +
                  pipe_each + "<exit>\"\n");
    // The empty prompt leaves mutt's output on the terminal. -n and a HOME inside the test
    // directory keep the machine's and the user's own settings out.
    const TerminalRun mutt = RunOnTerminal(
        server_.root(), {"mutt", "-n", "-F", (server_.root() / "muttrc").string(), "-f", mbox.string()},
        {{"TERM", "vt100"}, {"HOME", server_.root().string()}}, "", {});
    EXPECT_EQ(mutt.exit_code, 0);
    EXPECT_NE(mutt.transcript.find("Msgs:4"), std::string::npos) << mutt.transcript;
    const std::string seen = ReadFile(piped.string());
    EXPECT_NE(seen.find("Subject: " + text::Cp1252ToUtf8(umlauts) + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("To: BOB <BOB@TESTSRV.invalid>, CARL <CARL@TESTSRV.invalid>\n"), std::string::npos) << seen;
    // The line ends around the text pin it to a whole header line, so the address inside another
    // header is not counted.
    std::size_t froms = 0;
    for (std::size_t at = seen.find("\nFrom: ALICE <ALICE@TESTSRV.invalid>\n"); at != std::string::npos;
         at = seen.find("\nFrom: ALICE <ALICE@TESTSRV.invalid>\n", at + 1)) {
      ++froms;
    }
    EXPECT_EQ(froms, 4u) << seen;
  }

  // Never over an existing file unless asked; the same archive, the same file.
  const CliRun again = Bob({"archive", "export", "--mbox", mbox.string()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "kestrel-cli: " + mbox.string() + " exists: --force replaces it, --append adds to it\n");
  // The two options contradict each other, so this is refused as a wrong command line.
  EXPECT_EQ(Bob({"archive", "export", "--mbox", mbox.string(), "--force", "--append"}).exit_code, 2);
  ASSERT_EQ(Bob({"archive", "export", "--mbox", mbox.string(), "--force"}).exit_code, 0);
  EXPECT_EQ(ReadFile(mbox.string()), first);
  ASSERT_EQ(Bob({"archive", "export", "--mbox", mbox.string(), "--append"}).exit_code, 0);
  EXPECT_EQ(ReadFile(mbox.string()), first + first);
  WriteFile(mbox.string(), "no line end");  // a file that ends without one still gets its blank line
  ASSERT_EQ(Bob({"archive", "export", "--mbox", mbox.string(), "--append"}).exit_code, 0);
  // Two line ends are added here: the first finishes the open line, the second is the blank line
  // that must stand before the next "From " line.
  EXPECT_EQ(ReadFile(mbox.string()), "no line end\n\n" + first);

  // "-" is standard output; no file of that name appears.
  const CliRun piped = Bob({"archive", "export", "--mbox", "-"});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  // Exactly the bytes of the file: the "messages written to" line must not be mixed into the mbox
  // on standard output.
  EXPECT_EQ(piped.out, first);
  EXPECT_FALSE(std::filesystem::exists("-"));

  // An entry keeps its Message-ID when another one is deleted.
  ASSERT_EQ(Bob({"archive", "delete", "1"}).exit_code, 0);
  ASSERT_EQ(Bob({"archive", "export", "--mbox", mbox.string(), "--force"}).exit_code, 0);
  const json after = json::parse(RunPython(server_.root(), kReadMbox, mbox.string()))["messages"];
  ASSERT_EQ(after.size(), 3u);
  // With entry 1 gone, entry i of the new export is entry i + 1 of the old one. An id made from
  // the position would shift here, also for the two identical entries.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after[i]["message_id"], messages[i + 1]["message_id"]);
}

TEST(MailAddress, EveryNameBecomesAnAddressThatParses) {
  struct Case {
    std::string_view name;
    std::string_view server;
    std::string_view address;
  };
  for (const Case& c : {
           Case{"ALICE", "HQ", "ALICE <ALICE@HQ.invalid>"},
           Case{"J.SMITH", "HQ", "\"J.SMITH\" <J.SMITH@HQ.invalid>"},
           Case{"A B\"C", "MY_SERVER", "\"A B\\\"C\" <A_B_C@MY-SERVER.invalid>"},
           Case{"J\xd6RG", "HQ", "=?utf-8?b?SsOWUkc=?= <J_RG@HQ.invalid>"},
           Case{".X..", "-", "\".X..\" <_X__@SERVER.invalid>"},
           Case{"=?utf-8?q?x?=", "HQ", "=?utf-8?b?PT91dGYtOD9xP3g/PQ==?= <=?utf-8?q?x?=@HQ.invalid>"},
           Case{"", "HQ", "<UNKNOWN@HQ.invalid>"},
           // No line end of a sender's ever starts a header of its own.
           Case{"EVE\r\nBcc: X", "HQ", "=?utf-8?b?RVZFDQpCY2M6IFg=?= <EVE__Bcc__X@HQ.invalid>"},
       }) {
    EXPECT_EQ(mail::MailAddress(c.name, c.server), c.address) << c.name;
  }
  // Line ends are planted in the comment and in a recipient's name, the two other places where a
  // sender's or user's text enters the headers.
  const std::string text = mail::MboxrdMessage({"EVE", "x\r\nBcc: victim", 0, "", {"BOB\nCc: X"}}, "HQ",
                                               "<1.1@HQ.invalid>");
  EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nCc:"), std::string::npos) << text;
}

TEST(ArchiveEntryMatches, FindsTextAnywhereWithoutRegardToCase) {
  struct Case {
    std::string_view body;
    std::string_view needle;
    bool found;
  };
  // "aaab" with "aab" needs a restart inside a partial match: the try at place 0 fails at its
  // third letter, and the match begins at place 1. An empty needle matches any entry.
  for (const Case& c :
       {Case{"the budget", "BUDGET", true}, Case{"BudGet", "budget", true}, Case{"aaab", "aab", true},
        Case{"abab c", "abc", false}, Case{"budge", "budget", false}, Case{"x", "", true}, Case{"", "q", false},
        Case{"line\r\nend", "E\r\nE", true}, Case{"caf\xe9", "CAF\xc9", false},  // only ASCII letters fold
        Case{"zzzzq", "zq", true}}) {
    // The sender and comment are searched as well, so a needle that is expected to be missing must
    // not occur in "ALICE" or "Hello" either.
    const mail::ArchivedMessage message{"ALICE", "Hello", 0, std::string(c.body), {}};
    EXPECT_EQ(mail::ArchiveEntryMatches(message, c.needle), c.found) << c.body << " / " << c.needle;
  }
  // The body is empty in these two, so the match has to come from the sender and from the comment.
  EXPECT_TRUE(mail::ArchiveEntryMatches({"ALICE", "Hello", 0, "", {}}, "lice"));
  EXPECT_TRUE(mail::ArchiveEntryMatches({"ALICE", "Hello", 0, "", {}}, "HELLO"));
}

// Long bodies go through the scans of 16 and 32 places at a time: the
// needle found at every place, ends included and across the blocks, in
// either case; places whose first and last bytes match but not the middle,
// never.
TEST(ArchiveEntryMatches, FindsTextAtEveryPlaceOfALongBody) {
  // 47 bytes a line, so the body below grows to 188, a multiple of neither 16 nor 32: the last
  // places fall outside the full blocks.
  const std::string filler = "Line 7 of the figures, nothing (much) to find\r\n";
  for (const std::size_t bytes : {16, 32}) {
    // Calls the scan with a given block size, so that both widths are tested and not just the one
    // that ArchiveEntryMatches uses.
    const auto holds = [&](std::string_view text, std::string_view needle) {
      return mail::testing::HoldsWithVectors(text, needle, bytes);
    };
    // A long needle, a single byte, one without letters, and one that crosses a line end. None of
    // them occurs in the filler, in either case.
    for (const std::string_view needle :
         {std::string_view("Report 239"), std::string_view("q"), std::string_view("[]"), std::string_view("r\r\nl")}) {
      std::string body;
      while (body.size() < 150) body += filler;
      for (std::size_t at = 0; at + needle.size() <= body.size(); ++at) {
        std::string with = body;
        for (std::size_t i = 0; i < needle.size(); ++i) {
          const char c = needle[i];
          // The case follows the place in the body, not in the needle: at place 0 the needle
          // begins "RePoRt", at place 1 "rEpOrT". Each letter is thus tried in both cases.
          with[at + i] = (at + i) % 2 == 0 ? static_cast<char>(std::toupper(c)) : static_cast<char>(std::tolower(c));
        }
        EXPECT_TRUE(holds(with, needle)) << needle << " at " << at << " by " << bytes;
        if (body.find(needle) == std::string::npos) {
          EXPECT_FALSE(holds(body, needle)) << needle << " by " << bytes;
        }
      }
    }
    // "REPORT 2X9" differs from the needle only in the X. Copies start every 13 bytes, which has
    // no common factor with 16 or 32, so they begin at shifting places within the blocks.
    std::string near(200, '.');
    for (std::size_t at = 0; at + 10 <= near.size(); at += 13) near.replace(at, 10, "REPORT 2X9");
    EXPECT_FALSE(holds(near, "report 239")) << bytes;
    // The same near misses with a real match behind them: rejecting them must not end the scan
    // early.
    EXPECT_TRUE(holds(near + "Report 239", "report 239")) << bytes;
  }
  EXPECT_TRUE(mail::ArchiveEntryMatches({"A", "B", 0, filler + "REPORT 239", {}}, "report 239"));
}

TEST_F(CliOutputTest, AHostileAttachmentNameNeverEndsTheOutputOrReachesTheTerminal) {
  mailbox_.Close();
  // The message is made with an ordinary attachment of 4 bytes, and its header is then rewritten
  // with the hostile name.
  const std::filesystem::path slot = Put(0, Incoming("Files").Attach("data"));
  {
    store::RecordFile file = store::RecordFile::Open(slot, store::OpenMode::ReadWrite);
    ASSERT_TRUE(file.is_open());
    store::HeaderRecord header;
    ASSERT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    header.SetAttachmentName("\033]0;x\007\xe9.txt");
    ASSERT_EQ(file.WriteRecord(1, header.bytes), store::IoStatus::Ok);
  }
  // A copy outside the slots, because read --keep-none empties them and the JSON run below needs
  // the same message again.
  const std::filesystem::path hostile = server_.root() / "HOSTILE.IN";
  std::filesystem::copy_file(slot, hostile);
  std::filesystem::copy_file(hostile, SlotPath(1));
  const std::filesystem::path out = server_.root() / "OUT";
  std::filesystem::create_directory(out);
  const CliRun shown = Bob({"read", "--keep-none", "--extract-dir", out.string()});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_TRUE(ShowsNoControl(shown.out));
  EXPECT_TRUE(ShowsNoControl(shown.err));
  EXPECT_NE(shown.out.find("Attachment: ^[]0;x^G\u00e9.txt (4 bytes) extracted to " + out.string() + "/^[]0;x^G"),
            std::string::npos)
      << shown.out;
  std::filesystem::copy_file(hostile, SlotPath(0));
  const CliRun listed = Bob({"read", "--keep-none", "--json", "--extract-dir", out.string()});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;  // a path that is no UTF-8 is no JSON string as it stands
  const json result = json::parse(listed.out);
  // The same byte comes out in two ways: the attachment's name is converted from the code page and
  // keeps its letter, while the path is taken as UTF-8, where a lone 0xE9 is invalid and becomes
  // U+FFFD.
  EXPECT_EQ(result["messages"][0]["attachment"], "\033]0;x\007\u00e9.txt");
  EXPECT_EQ(result["messages"][0]["extracted"], out.string() + "/\033]0;x\007" + std::string(kReplacement) + ".txt");
}

}  // namespace
}  // namespace mail_testing
