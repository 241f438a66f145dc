// The check interval and the mail-check tick.

#include <QAction>

#include "app/main_controller.h"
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
  if (++tick_count_ >= session_->options.CheckMailMinutes) {
    tick_count_ = 0;
    ShowMailStatus();
  }
}

}  // namespace app
