// The check interval, the mail-check tick with the companion watch, and the
// blinking of the minimised window's icon.

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

#include "app/main_controller.h"
#include "app/share_watch.h"
#include "platform/qt/x11_windows.h"
#include "session/session.h"

namespace app {

void MainController::OnMinuteMenu(int item) {
  if (!session_) {
    return;
  }
  settings::SelectCheckInterval(session_->options, item);
  const ui::MenuTree& m = form_->Menus();
  for (int i = 1; i <= 3; ++i) {
    m.MinuteMenu[i]->setChecked(i == session_->options.MinuteMenu);
  }
}

// One tick is the "minute" of the interval: the count runs every
// CheckMailMinutes ticks. The new interval counts from the next tick on.
void MainController::OnMailCheckTick() {
  if (!session_) {
    return;
  }
  // Once seen, the companion program's item stays for the run.
  if (desktop_.FindWindow(std::string(session::kCompanionTitle))) {
    form_->Menus().NetPrnMenu->setVisible(true);
  }
  if (++model_.TickCount >= session_->options.CheckMailMinutes) {
    RunMailCheck();
  }
}

// The count is made on the share's own thread and shown when it comes back.
void MainController::RunMailCheck() {
  model_.TickCount = 0;
  share_watch_->Ask(ShareWatch::kTimedCheck);
}

void MainController::ShowLookedCount(const ShareLook& look) {
  // An unreadable directory counts no mail; the notice of the server says why.
  const session::MailStatus status = session::MailStatusFor(*session_, look.waiting.value_or(0),
                                                            model_.view == ViewState::Minimised);
  ShowMailStatus(status);
  if (look.timed && model_.view == ViewState::Minimised && status.ReadMailEnabled) {
    StartBlinking();
  }
}

void MainController::StartBlinking() {
  mail_check_timer_.stop();
  blink_timer_.start();
}

// BlinkPhase 1: the mail icon is due; 0: the empty one.
void MainController::OnBlinkTick() {
  if (model_.BlinkPhase == 1) {
    model_.BlinkPhase = 0;
    form_->setWindowIcon(QIcon(form_->MailIcon()->pixmap()));
  } else {
    model_.BlinkPhase = 1;
    // A transparent picture: an empty icon would fall back to the program's.
    QPixmap empty(form_->MailIcon()->pixmap().size());
    empty.fill(Qt::transparent);
    form_->setWindowIcon(QIcon(empty));
  }
  // Each picture on its own: the window manager reads the icon when the
  // change arrives, and a batch of changes would show only its last one.
  platform::qt::FlushWindowSystem();
}

}  // namespace app
