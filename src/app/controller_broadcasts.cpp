// Broadcasts for this workstation's connections (a sender's new-mail notice,
// an administrator's message) shown as desktop notices while the program
// runs, and the minimised window's mail indication on the tray.

#include <QApplication>
#include <QLabel>
#include <QSystemTrayIcon>

#include <algorithm>
#include <vector>

#include "app/main_controller.h"
#include "app/share_watch.h"
#include "mail/delivery.h"
#include "platform/qt/notifications.h"
#include "session/session.h"
#include "ui/text.h"

namespace app {
namespace {

// A broadcast should not wait for the next mail-check tick, a minute away;
// one look at the connection's message folder every few seconds is cheap.
constexpr int kBroadcastPollMilliseconds = 5000;

QString ServerNotice(std::string_view server, bool reachable) {
  return QStringLiteral("The file server ") + ui::FromCp1252(server) +
         (reachable ? QStringLiteral(" can be reached again.") : QStringLiteral(" cannot be reached."));
}

QString Summary(const net::BroadcastMessage& message) {
  return QStringLiteral("Message from server ") + ui::FromCp1252(message.server_name);
}

}  // namespace

void MainController::ConnectBroadcastCommands() {
  notifications_ = std::make_unique<platform::qt::Notifications>();
  broadcast_timer_.setObjectName(QStringLiteral("BroadcastTimer"));
  broadcast_timer_.setInterval(kBroadcastPollMilliseconds);
  connect(&broadcast_timer_, &QTimer::timeout, this, &MainController::PollBroadcasts);
  connect(&mail_check_timer_, &QTimer::timeout, this, &MainController::PollBroadcasts);
  connect(share_watch_.get(), &ShareWatch::Looked, this, &MainController::OnShareLook);
  connect(share_watch_.get(), &ShareWatch::ReachableChanged, this, &MainController::OnShareReachable);
  broadcast_timer_.start();
}

platform::qt::TrayIndicator& MainController::Tray() {
  // Made once the window shows (or when first asked for): asking the desktop
  // for its tray opens the session bus, which the compact view need not wait for.
  if (!tray_) {
    tray_ = std::make_unique<platform::qt::TrayIndicator>(*form_, QSystemTrayIcon::isSystemTrayAvailable());
    connect(tray_.get(), &platform::qt::TrayIndicator::Activated, this, &MainController::BringToFront);
  }
  return *tray_;
}

void MainController::UseNotifications(std::unique_ptr<platform::qt::Notifications> notifications) {
  notifications_ = std::move(notifications);
}

void MainController::PollBroadcasts() {
  if (!session_ || ended_) {
    return;
  }
  share_watch_->Ask(ShareWatch::kBroadcasts);
  UpdateTrayTip();
}

void MainController::OnShareLook(const ShareLook& look) {
  if (!session_ || ended_) {
    return;
  }
  // Taking a broadcast removes it from the server: each is shown once.
  const std::vector<net::BroadcastMessage>& messages = look.broadcasts;
  const bool new_mail = std::any_of(messages.begin(), messages.end(), [](const net::BroadcastMessage& message) {
    return message.text.starts_with(mail::kNewMailBroadcastText);
  });
  if (new_mail && look.waiting && look.generation == share_watch_->Generation()) {
    // A sender's notice: the count and the Mail menu change as it shows,
    // not at the next tick up to a minute later. The look counted after
    // taking the notice, so after the message was delivered.
    model_.TickCount = 0;
    ShareLook counted = look;
    counted.timed = true;
    ShowLookedCount(counted);
  } else if (new_mail) {
    RunMailCheck();
  } else if (look.counted) {
    ShowLookedCount(look);
  }
  for (const net::BroadcastMessage& message : messages) {
    notifications_->Show(Summary(message), ui::FromCp1252(message.text));
  }
  if (!messages.empty()) {
    QApplication::alert(form_.get());  // the task bar tells too, where it can
  }
  UpdateTrayTip();
}

// The status text stays as counted (no mail when the directory cannot be
// read); that the server is gone is told once, and once when it is back.
void MainController::OnShareReachable(bool reachable) {
  if (!session_ || ended_) {
    return;
  }
  notifications_->Show(ui::FromCp1252(session::BaseCaption),
                       ServerNotice(session_->options.PreferredServer, reachable));
  UpdateTrayTip();
}

void MainController::UpdateTrayTip() {
  // The tray's tip tells what the status label tells.
  const QString status = form_->MailerInfo()->text();
  QStringList lines;
  for (const QString& line : status.split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty()) {
      lines << line.trimmed();
    }
  }
  lines.prepend(ui::FromCp1252(session::BaseCaption));
  if (!share_watch_->Reachable()) {
    lines << ServerNotice(session_->options.PreferredServer, false);
  }
  Tray().SetToolTip(lines.join(QLatin1Char('\n')));
}

}  // namespace app
