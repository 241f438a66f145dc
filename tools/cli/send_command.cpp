/*
 * Sends one message from the command line: it reads and converts the body, checks it, starts a
 * session, turns the recipient names into table rows and hands one request to mail::SendMessage.
 * Input is checked first, so an unreadable body, a refused message or an unknown recipient ends
 * the command before anything is delivered. Bodies, comments and names arrive as UTF-8 and go on
 * in code page 1252. Deliveries are reported on out, troubles on err.
 */
#include "send_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <iostream>
#include <memory>

#include "mail/compose.h"
#include "mail/send.h"
#include "mail/user_table.h"
#include "net/emulated_netware.h"
#include "net/workstation.h"
#include "posix/fd.h"
#include "posix/temp.h"
#include "text/cp1252.h"
#include "store/mail_file.h"
#include "cli_session.h"
#include "terminal_text.h"

namespace kestrel_cli {
namespace {

constexpr std::string_view kNobodyToDeliverToText = "none of the names leads to a user to deliver to";
constexpr std::string_view kIncompleteListText =
    "the bindery scan failed part-way: the recipient list may be incomplete";
// The command's outgoing files in MailDir; leftovers older than an hour
// are swept.
constexpr std::string_view kOutgoingPrefix = "$CLI";
constexpr std::string_view kOutgoingSuffix = ".NTS";

// Every line ends in CR LF whatever the input used; one final line ending
// only closes the last line.
std::string ToMessageBody(std::string_view text) {
  // For example "a\rb\n\nc\r\n" becomes "a", CR LF, "b", CR LF, CR LF, "c". The CR LF pair counts
  // as one ending because the LF is skipped, and the last ending is dropped. "x\n\n" keeps one CR
  // LF, as just the final one is removed.
  std::string body;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      body += "\r\n";
    } else {
      body += c;
    }
  }
  if (body.ends_with("\r\n")) body.resize(body.size() - 2);
  return body;
}

// The whole of fd; a directory or a read error is a failure with its errno.
posix::Status ReadAll(int fd, std::string& text) {
  text.clear();
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before it got data; trying again keeps the text gathered so
      // far.
      if (errno == EINTR) continue;
      return posix::Status::Failed("read", errno);
    }
    // Zero bytes is the end of the input, reached at once for an empty file, which gives an empty
    // text and success.
    if (got == 0) return {};
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The body from --body-file, or from standard input.
posix::Status ReadBody(const SendArguments& arguments, int in, std::string& text) {
  if (arguments.body_file.empty()) return ReadAll(in, text);
  // The user's own file: a link to it is the user's choice.
  const posix::UniqueFd file(::open(arguments.body_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.ok()) return posix::Status::Failed("open", errno);
  return ReadAll(file.get(), text);
}

std::string ToCp1252(std::string_view utf8, std::string_view what, std::ostream& err) {
  text::Utf8ToCp1252Result converted = text::Utf8ToCp1252(utf8);
  // The loss is reported but does not stop the send. what names the field in the warning, so the
  // user knows which text to look at.
  if (!converted.exact)
    err << "kestrel-cli: some characters of the " << what << " have no code page 1252 form; written as '?'\n";
  return std::move(converted.text);
}

// The command's own outgoing file: never the window's "$$$.nts", and
// never another running command's.
std::string OutgoingFileName() {
  // The random part keeps two running commands apart. The prefix and suffix must stay the ones
  // given to SweepStaleFiles, or leftovers of stopped commands would no longer be found.
  return std::string(kOutgoingPrefix) + posix::RandomHex() + std::string(kOutgoingSuffix);
}

}  // namespace

int RunSend(const SendArguments& arguments, int in, std::ostream& out, std::ostream& err) {
  std::string body_input;
  if (const posix::Status read = ReadBody(arguments, in, body_input); !read) {
    err << "kestrel-cli: cannot read the body from "
        << (arguments.body_file.empty() ? std::string("standard input") : arguments.body_file) << ": "
        << read.Describe() << "\n";
    return 1;
  }
  // Line endings are settled while the text is still UTF-8. That works because CR and LF are
  // single bytes there and do not occur inside a multi-byte character.
  const std::string body = ToCp1252(ToMessageBody(body_input), "body", err);
  const std::string comment = ToCp1252(arguments.comment, "comment", err);

  ConsoleDesktop desktop(err, arguments.yes);
  // The texts are checked as converted, since those are the bytes that will be sent. This also
  // comes before the session, so a refused message needs no login.
  if (!mail::ValidateComposedMail(desktop, body, comment)) return 1;

  const std::filesystem::path workstation = net::DefaultWorkstationDirectory();
  net::EmulatedNetWare client(workstation);
  // Sending never touches the mailbox, which a running window may hold.
  const std::unique_ptr<session::Session> started = StartSession(client, desktop, workstation,
                                                                 session::MailboxUse::None);
  if (!started) return 1;
  const mail::Identity& sender = started->identity;
  const mail::UserTableScan scan = mail::ScanUserTable(client, sender.SysDrive);
  const mail::UserTable& table = scan.table;
  // An incomplete table is still usable, so the send goes on with the rows found; the exit code at
  // the end remembers the gap.
  if (!scan.complete) err << "kestrel-cli: " << kIncompleteListText << "\n";

  std::vector<std::size_t> picked;
  for (const std::string& name : arguments.to) {
    // The name is converted first because the table is searched in code page 1252. One unknown
    // name returns here before SendMessage, so with --to A --to B and no B, A gets nothing either.
    const int row = mail::FindUserRow(table, ToCp1252(name, "recipient name", err));
    if (row < 0) {
      err << "kestrel-cli: " << name << " is no user or group of the recipient list\n";
      return 1;
    }
    picked.push_back(static_cast<std::size_t>(row));
  }

  mail::SendRequest request{table,
                            picked,
                            {arguments.ack, !arguments.attach.empty(), arguments.notify},
                            mail::AttachmentChoice::FromPath(arguments.attach),
                            body,
                            comment,
                            OutgoingFileName(),
                            {}};
  // Sweeping is housekeeping: when the directory cannot be resolved it is skipped, and the send
  // itself goes on.
  if (const net::ResolvedPath mail_dir = sender.ResolveInMailDir(); mail_dir.ok) {
    posix::SweepStaleFiles(mail_dir.host_path, kOutgoingPrefix, kOutgoingSuffix);
  }
  store::CurrentMessage message;
  store::ResetCurrentMessage(message);
  std::string current_mail_file = "[Untitled]";
  const mail::SendResult result = mail::SendMessage(sender, message, current_mail_file, request);

  if (result.outcome == mail::SendOutcome::Sent && result.deliveries.empty()) {
    err << "kestrel-cli: " << kNobodyToDeliverToText << "\n";
  }
  if (!result.sent_log_trouble.empty()) {
    err << "kestrel-cli: the message cannot be recalled: " << result.sent_log_trouble << "\n";
  }
  for (const mail::RecipientDelivery& delivery : result.deliveries) {
    if (delivery.result) {
      out << "Sent to " << ForTerminal(delivery.name) << " (" << mail::SlotFileName(delivery.result.slot) << ")\n";
    }
  }
  // An incomplete scan gives 1 even when each delivery worked, because a recipient may have been
  // missing from the table.
  return result.AllDelivered() && scan.complete ? 0 : 1;
}

void AddSendCommand(CLI::App& app, int& exit_code) {
  // Shared with the callback, which runs during parsing, after this function has returned.
  // exit_code is held by reference and must live as long.
  auto arguments = std::make_shared<SendArguments>();
  CLI::App* send = app.add_subcommand("send", "Send a message as the logged-in user");
  send->add_option("--to", arguments->to, "A user or group of the recipient list (repeatable)")
      ->required()
      ->expected(1, -1);
  send->add_option("--comment", arguments->comment, "The comment line (30 characters)")->required();
  send->add_option("--body-file", arguments->body_file, "Read the body from FILE instead of standard input");
  send->add_option("--attach", arguments->attach, "Attach FILE (at most 5,000,000 bytes)");
  send->add_flag("--ack", arguments->ack, "Ask for a read acknowledgment");
  send->add_flag("--notify", arguments->notify, "Tell logged-in recipients with a broadcast");
  send->add_flag("--yes", arguments->yes, "Answer the send's questions Yes (send without a failed attachment)");
  send->callback([arguments, &exit_code] { exit_code = RunSend(*arguments, STDIN_FILENO, std::cout, std::cerr); });
}

}  // namespace kestrel_cli
