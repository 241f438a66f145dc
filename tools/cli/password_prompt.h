#pragma once
// The mailbox password before a command shows or changes the user's mail:
// asked on the terminal without echo (three tries, as the window asks), or
// read as one line from standard input with --password-stdin.

#include <iosfwd>

#include "store/mailbox.h"

namespace kestrel_cli {

// True when the mailbox needs no password or the right one was given;
// false after saying why on err (no terminal to ask on, a wrong password,
// three wrong attempts).
bool MailboxUnlocked(const store::MailboxHeader& header, bool password_stdin, std::ostream& err);

// The same for an open mailbox; one whose header cannot be read is left
// to the command, which reports the damage.
bool MailboxUnlocked(store::Mailbox& mailbox, bool password_stdin, std::ostream& err);

}  // namespace kestrel_cli
