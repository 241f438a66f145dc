#include "send_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "mail/send.h"
#include "mail/user_table.h"
#include "session/startup.h"
#include "net/emulated_netware.h"
#include "net/workstation.h"
#include "platform/headless_desktop.h"
#include "text/cp1252.h"
#include "store/mail_file.h"
#include "terminal_text.h"

namespace kestrel_cli {
namespace {

constexpr std::string_view kNoContentsText = "Mail Must Have Some Contents.";
constexpr std::string_view kNoCommentText = "Mail Requires A Comment.";
constexpr std::string_view kIncompleteTitle = "Mail Incomplete !";
constexpr std::string_view kNobodyToDeliverToText = "none of the names leads to a user to deliver to";

// The desktop of a command: boxes go to stderr, questions get the answer
// the command line chose, nothing else is available.
class ConsoleDesktop final : public platform::HeadlessDesktop {
 public:
  ConsoleDesktop(std::ostream& err, bool yes) : err_(err), yes_(yes) {}

  platform::Answer MessageBox(const platform::MessageBoxSpec& box) override {
    err_ << ForTerminal(box.title) << ": " << ForTerminal(box.text) << "\n";
    switch (box.buttons) {
      case platform::Buttons::YesNo:
      case platform::Buttons::YesNoCancel:
        err_ << (yes_ ? "(answered Yes)\n" : "(answered No)\n");
        return yes_ ? platform::Answer::Yes : platform::Answer::No;
      case platform::Buttons::OkCancel:
      case platform::Buttons::RetryCancel:
        return yes_ ? platform::Answer::Ok : platform::Answer::Cancel;
      case platform::Buttons::AbortRetryIgnore:
        return platform::Answer::Abort;
      case platform::Buttons::Ok:
        break;
    }
    return platform::Answer::Ok;
  }

 private:
  std::ostream& err_;
  bool yes_;
};

// Every line ends in CR LF whatever the input used; one final line ending
// only closes the last line.
std::string ToMessageBody(std::string_view text) {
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

bool ReadAll(std::istream& in, std::string& text) {
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string ToCp1252(std::string_view utf8, std::string_view what, std::ostream& err) {
  text::Utf8ToCp1252Result converted = text::Utf8ToCp1252(utf8);
  if (!converted.exact) err << "kestrel-cli: some characters of the " << what << " have no code page 1252 form; written as '?'\n";
  return std::move(converted.text);
}

// The command's own outgoing file: never the window's "$$$.nts", and
// never another running command's.
std::string OutgoingFileName() {
  std::random_device entropy;
  char name[32];
  std::snprintf(name, sizeof name, "$CLI%X-%08X.nts", static_cast<unsigned>(::getpid()),
                static_cast<unsigned>(entropy()));
  return name;
}

}  // namespace

int RunSend(const SendArguments& arguments, std::istream& in, std::ostream& out, std::ostream& err) {
  std::string body_input;
  if (arguments.body_file.empty()) {
    if (!ReadAll(in, body_input)) {
      err << "kestrel-cli: cannot read the body from standard input\n";
      return 1;
    }
  } else {
    std::ifstream file(arguments.body_file, std::ios::binary);
    if (!file || !ReadAll(file, body_input)) {
      err << "kestrel-cli: cannot read " << arguments.body_file << "\n";
      return 1;
    }
  }
  const std::string body = ToCp1252(ToMessageBody(body_input), "body", err);
  const std::string comment = ToCp1252(arguments.comment, "comment", err);

  ConsoleDesktop desktop(err, arguments.yes);
  // Both checks run; the comment's message wins, as in the window.
  std::string_view incomplete;
  if (store::TrimTrailingSpaces(body).empty()) incomplete = kNoContentsText;
  if (comment.empty()) incomplete = kNoCommentText;
  if (!incomplete.empty()) {
    desktop.MessageBox({std::string(incomplete), std::string(kIncompleteTitle), platform::Buttons::Ok,
                        platform::Icon::Stop});
    return 1;
  }

  net::EmulatedNetWare client(net::DefaultWorkstationDirectory());
  const std::optional<session::WorkstationUser> found = LoggedInUser(client, err);
  if (!found) return 1;
  const session::WorkstationUser& user = *found;
  const mail::UserTable table = mail::BuildUserTable(client, user.sys_drive);

  std::vector<std::size_t> picked;
  for (const std::string& name : arguments.to) {
    const int row = mail::FindUserRow(table, ToCp1252(name, "recipient name", err));
    if (row < 0) {
      err << "kestrel-cli: " << name << " is no user or group of the recipient list\n";
      return 1;
    }
    picked.push_back(static_cast<std::size_t>(row));
  }

  mail::SendSession session{client, desktop, user.sys_drive, user.mail_dir, user.own_object_id,
                            user.own_login_name};
  mail::SendRequest request{table, picked, {arguments.ack, !arguments.attach.empty(), arguments.notify},
                            mail::AttachmentChoice::FromPath(arguments.attach), body, comment,
                            OutgoingFileName(), {}};
  store::CurrentMessage message;
  store::ResetCurrentMessage(message);
  std::string current_mail_file = "[Untitled]";
  const mail::SendResult result = mail::SendMessage(session, message, current_mail_file, request);

  if (result.outcome == mail::SendOutcome::Sent && result.deliveries.empty()) {
    err << "kestrel-cli: " << kNobodyToDeliverToText << "\n";
  }
  for (const mail::RecipientDelivery& delivery : result.deliveries) {
    if (delivery.result) {
      out << "Sent to " << ForTerminal(delivery.name) << " (" << mail::SlotFileName(delivery.result.slot) << ")\n";
    }
  }
  return result.AllDelivered() ? 0 : 1;
}

void AddSendCommand(CLI::App& app, int& exit_code) {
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
  send->callback([arguments, &exit_code] { exit_code = RunSend(*arguments, std::cin, std::cout, std::cerr); });
}

}  // namespace kestrel_cli
