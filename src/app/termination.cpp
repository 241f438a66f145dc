#include "app/termination.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace app {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The write end is used from the signal handler, which may do nothing else.
int g_pipe[2] = {-1, -1};
// The first termination signal, for the watchdog's exit status.
volatile sig_atomic_t g_first_signal = 0;

// Whatever is blocked (a command waiting on a share that does not answer),
// the process ends this long after the first termination signal.
constexpr unsigned kWatchdogSeconds = 5;

extern "C" void OnWatchdog(int) { ::_exit(128 + g_first_signal); }

extern "C" void OnSignal(int signal_number) {
  const int saved = errno;
  if (g_first_signal == 0) {
    g_first_signal = signal_number;
    ::alarm(kWatchdogSeconds);
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

Termination::Termination() {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;  // the signals keep their default action
  }
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    emit Requested();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : kSignals) {
    ::sigaction(signal_number, &action, nullptr);
  }
  struct sigaction watchdog {};
  watchdog.sa_handler = OnWatchdog;
  sigemptyset(&watchdog.sa_mask);
  ::sigaction(SIGALRM, &watchdog, nullptr);
}

Termination::~Termination() {
  if (g_pipe[0] < 0) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kSignals) {
    ::sigaction(signal_number, &action, nullptr);
  }
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace app
