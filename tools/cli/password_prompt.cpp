#include "password_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "mail/mailbox_password.h"
#include "platform/headless_desktop.h"
#include "posix/fd.h"
#include "terminal_text.h"
#include "text/cp1252.h"

namespace kestrel_cli {
namespace {

constexpr std::string_view kAskText = "Please Enter Your Password: ";
constexpr std::size_t kLongestLine = 1024;  // more is never a password of 20

// The prompt's boxes (the third wrong attempt) as lines on err.
class PromptDesktop final : public platform::HeadlessDesktop {
 public:
  explicit PromptDesktop(std::ostream& err) : err_(err) {}
  platform::Answer MessageBox(const platform::MessageBoxSpec& box) override {
    PrintBoxLine(err_, box);
    return platform::Answer::Ok;
  }

 private:
  std::ostream& err_;
};

// One line from fd without its line end; nothing at the end of the input
// before any character or on an error.
std::optional<std::string> ReadLine(int fd) {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any ? std::optional<std::string>(line) : std::nullopt;
    any = true;
    if (c == '\n') break;
    if (line.size() < kLongestLine) line += c;
  }
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

// The terminal's settings while echo is off, put back on a signal too, so
// that Ctrl+C at the prompt never leaves a terminal that shows nothing.
int g_tty = -1;
termios g_saved{};

extern "C" void RestoreAndRaise(int signal_number) {
  ::tcsetattr(g_tty, TCSANOW, &g_saved);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class EchoOff {
 public:
  explicit EchoOff(int tty) {
    if (::tcgetattr(tty, &g_saved) != 0) return;
    g_tty = tty;
    struct sigaction restore {};
    restore.sa_handler = RestoreAndRaise;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &restore, &previous_[i]);
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    active_ = ::tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (g_tty < 0) return;
    if (active_) ::tcsetattr(g_tty, TCSANOW, &g_saved);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    g_tty = -1;
  }

 private:
  struct sigaction previous_[std::size(kSignals)]{};
  bool active_ = false;
};

void Say(int tty, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(tty, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string AsTyped(const std::string& utf8) { return text::Utf8ToCp1252(utf8).text; }

}  // namespace

bool MailboxUnlocked(const store::MailboxHeader& header, bool password_stdin, std::ostream& err) {
  if (!mail::PasswordPromptDue(header)) return true;
  PromptDesktop desktop(err);
  mail::PasswordPrompt prompt(desktop, header.Password());
  if (password_stdin) {
    const std::optional<std::string> typed = ReadLine(STDIN_FILENO);
    if (typed && prompt.Ok(AsTyped(*typed)) == mail::PasswordPrompt::Step::Accepted) return true;
    err << ForTerminal(mail::kPasswordTitle) << ": " << (typed ? "Incorrect Password" : "no password on standard input")
        << "\n";
    return false;
  }
  const posix::UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.ok()) {
    err << "kestrel-cli: the mailbox is protected by a password: type it on a terminal, or give it with "
           "--password-stdin\n";
    return false;
  }
  for (;;) {
    std::optional<std::string> typed;
    {
      const EchoOff quiet(tty.get());  // before the prompt: nothing typed after it is shown
      Say(tty.get(), kAskText);
      typed = ReadLine(tty.get());
    }
    if (!typed) {
      prompt.Quit();
      Say(tty.get(), "\n");
      err << "kestrel-cli: no password given\n";
      return false;
    }
    switch (prompt.Ok(AsTyped(*typed))) {
      case mail::PasswordPrompt::Step::Accepted:
        return true;
      case mail::PasswordPrompt::Step::TryAgain:
        Say(tty.get(), prompt.error_caption() + "\n");
        break;
      case mail::PasswordPrompt::Step::EndProgram:
        return false;  // its box is on err
    }
  }
}

bool MailboxUnlocked(store::Mailbox& mailbox, bool password_stdin, std::ostream& err) {
  store::MailboxHeader header;
  if (!mailbox.ReadHeader(header)) return true;
  return MailboxUnlocked(header, password_stdin, err);
}

}  // namespace kestrel_cli
