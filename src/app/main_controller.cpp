/*
 * Builds the controller around its window, wires the menu actions and timers to their handlers,
 * and watches the window's own events. The constructor makes the form and the share watch, but the
 * session comes later, so the event filter tests session_ before it counts mail. The first show
 * with a session starts the mail-check timer, and a close request must pass QueryClose() before
 * CloseDown() runs. The mail view and compact view switches change the form and the model
 * together, so that code reading model_ agrees with the screen.
 */
#include "app/main_controller.h"

#include <QAction>
#include <QEvent>
#include <QMenu>

#include "app/share_watch.h"
#include "net/emulated_netware.h"
#include "platform/qt/single_copy.h"
#include "platform/qt/notifications.h"
#include "ui/splash.h"
#include "ui/text.h"
#include "ui/twips.h"

namespace app {

// The directory is moved into workstation_dir_, so the body must read the member; the parameter is
// left unspecified by then.
MainController::MainController(net::NetWareClient& client, platform::Desktop& desktop,
                               std::filesystem::path workstation_dir, std::string program_path)
    : client_(client),
      desktop_(desktop),
      workstation_dir_(std::move(workstation_dir)),
      program_path_(std::move(program_path)),
      form_(std::make_unique<ui::MasterForm>(desktop)) {
  // The looks' own client: nothing of it is shared with this thread.
  share_watch_ = std::make_unique<ShareWatch>(std::make_unique<net::EmulatedNetWare>(workstation_dir_));
  mail_check_timer_.setObjectName(QStringLiteral("Timer1"));
  mail_check_timer_.setInterval(kMailCheckTickMilliseconds);
  form_->installEventFilter(this);
  ConnectCommands();
}

// Defined here because the header only forward-declares types held by unique_ptr, and destroying
// them needs the complete types.
MainController::~MainController() = default;

void MainController::ConnectCommands() {
  const ui::MenuTree& m = form_->Menus();
  // Exit goes through the window's close, so it meets the same question and closing steps in
  // eventFilter().
  connect(m.ExitProg, &QAction::triggered, form_.get(), &QWidget::close);
  for (int item = 1; item <= 3; ++item) {
    connect(m.MinuteMenu[item], &QAction::triggered, this, [this, item] { OnMinuteMenu(item); });
  }
  for (int item = 1; item <= settings::kServerMenuItems; ++item) {
    connect(m.ServerMenu[item], &QAction::triggered, this, [this, item] { OnServerMenu(item); });
  }
  connect(m.HelpOnHelp, &QAction::triggered, this, [this] { ShowHelp(session::kHelpOnHelpContext); });
  connect(m.HelpInfo, &QAction::triggered, this, [this] { ShowHelp(session::kHelpContentsContext); });
  connect(form_.get(), &ui::MasterForm::HelpRequested, this, &MainController::ShowHelp);
  connect(&mail_check_timer_, &QTimer::timeout, this, &MainController::OnMailCheckTick);
  ConnectBroadcastCommands();
  ConnectComposing();
  ConnectReadingCommands();
  ConnectOptionsCommands();
  // The mail view's buttons exist from their first use on.
  connect(form_.get(), &ui::MasterForm::MailViewControlsBuilt, this, [this] {
    ConnectComposingButtons();
    ConnectReadingButtons();
  });
}

bool MainController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != form_.get()) {
    return QObject::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::Close:
      // Once ended_ is set, the close goes through with neither the question nor CloseDown().
      if (ended_) {
        return false;
      }
      if (!QueryClose()) {
        // A close event starts out accepted, so swallowing it is not enough: without ignore() Qt
        // would still close the window.
        event->ignore();
        return true;
      }
      CloseDown();
      return false;
    case QEvent::Show:
      // A show without a session leaves shown_ false, so a later one still does this work. Later
      // shows skip it and cannot restart a timer that StartBlinking() stopped.
      if (!shown_ && session_) {
        // The first display: the compact view counts the mail and checks.
        shown_ = true;
        ShowMailStatus();
        mail_check_timer_.start();
      }
      break;
    case QEvent::WindowActivate:
      // Not a command: the count comes from the share's own thread.
      if (session_) {
        share_watch_->Ask(ShareWatch::kCount);
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void MainController::ShowMailView(const ui::MailViewContent& content) {
  form_->ShowMailView(content);
  model_.arrangement = ViewState::MailView;
  // A minimised window stays Minimised in view while arrangement records MailView, so Placement()
  // still reports it as minimised.
  if (model_.view != ViewState::Minimised) {
    model_.view = ViewState::MailView;
  }
}

void MainController::CloseMailView() {
  form_->CloseMessageView();
  model_.arrangement = ViewState::Compact;
  if (model_.view != ViewState::Minimised) {
    model_.view = ViewState::Compact;
  }
}

settings::WindowPlacement MainController::Placement() const {
  return {model_.view == ViewState::Minimised, ui::OuterLeftTwips(*form_), ui::OuterTopTwips(*form_)};
}

// Needs a session, since session_ is dereferenced at once.
void MainController::MenusFromOptions() {
  const ui::MenuTree& m = form_->Menus();
  const settings::Options& o = session_->options;
  // setChecked() does not emit triggered, so drawing the marks runs no command.
  m.ConfExitMenu->setChecked(o.ConfExitMenu);
  m.StartMinMenu->setChecked(o.StartMinMenu);
  m.OnTopMenu->setChecked(o.OnTopMenu);
  m.PlayWavMenu->setChecked(o.PlayWavMenu);
  for (int item = 1; item <= 3; ++item) {
    m.MinuteMenu[item]->setChecked(item == o.MinuteMenu);
  }
  for (int item = 1; item <= settings::kServerMenuItems; ++item) {
    // Menu items count from 1 and the options from 0: item 1 reads ServerMenu[0].
    const settings::ServerMenuItem& server = o.ServerMenu[item - 1];
    QAction* action = m.ServerMenu[item];
    // A server name is shown as it is: an ampersand is no mnemonic.
    action->setText(ui::FromCp1252(server.caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setVisible(server.visible);
    action->setEnabled(server.enabled);
    action->setChecked(server.checked);
  }
}

}  // namespace app
