#pragma once
// How a subcommand starts: the window's own session::StartUp, with the hooks
// of a terminal, on the workstation's client; and the desktop whose boxes
// become lines on stderr. A start-up refusal has then been told in the
// window's words, and the command ends with status 1.

#include <filesystem>
#include <memory>
#include <ostream>

#include "net/netware_client.h"
#include "platform/desktop.h"
#include "platform/headless_desktop.h"
#include "session/session.h"
#include "session/startup.h"
#include "terminal_text.h"

namespace kestrel_cli {

// The desktop of a command: boxes go to stderr, questions get the answer
// the command line chose, nothing else is available.
class ConsoleDesktop final : public platform::HeadlessDesktop {
 public:
  ConsoleDesktop(std::ostream& err, bool yes) : err_(err), yes_(yes) {}

  platform::Answer MessageBox(const platform::MessageBoxSpec& box) override {
    PrintBoxLine(err_, box);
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

// The session of one command on `workstation` (its client is `client`),
// holding the mailbox as `mailbox` says, with the same checks of the user,
// the server, the mail directory's rights and the mailbox as the window.
// Nothing when start-up refused: its box went to `desktop`. The recipient
// table is left for the command to scan.
std::unique_ptr<session::Session> StartSession(net::NetWareClient& client, platform::Desktop& desktop,
                                               const std::filesystem::path& workstation, session::MailboxUse mailbox);

}  // namespace kestrel_cli
