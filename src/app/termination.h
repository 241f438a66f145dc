#pragma once
// SIGINT, SIGTERM and SIGHUP as an event of the program's loop, so that
// Ctrl+C in the terminal or a logout ends the program the orderly way
// (settings saved, mailbox closed, temporary drive released) instead of
// killing it in the middle of a write. A watchdog ends the process a few
// seconds after the first signal whatever is blocked meanwhile.

#include <QObject>

class QSocketNotifier;

namespace app {

class Termination : public QObject {
  Q_OBJECT

 public:
  // One per process: installs the handlers for the object's lifetime.
  Termination();
  ~Termination() override;
  Termination(const Termination&) = delete;
  Termination& operator=(const Termination&) = delete;

 signals:
  void Requested();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace app
