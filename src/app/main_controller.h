#pragma once
// The program's controller: owns the main window and the session of this
// run, connects every command of the window once, and keeps its handlers in
// one file per concern (controller_<concern>.cpp).

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "app/window_model.h"
#include "mail/composing.h"
#include "mail/reading.h"
#include "net/netware_client.h"
#include "platform/desktop.h"
#include "session/mail_status.h"
#include "session/session.h"
#include "settings/settings.h"
#include "ui/master_form.h"

namespace ui {
class Splash;
}
namespace platform::qt {
class Notifications;
class SingleCopy;
class TrayIndicator;
}  // namespace platform::qt

namespace app {

class ShareWatch;
struct ShareLook;

// Exit codes of the program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitStartUpFailed = 1;

// The mail-check tick: one "minute" of the check-interval menu.
inline constexpr int kMailCheckTickMilliseconds = 65535;

class MainController : public QObject {
  Q_OBJECT

 public:
  // `program_path` is what the Preferred server command starts anew.
  MainController(net::NetWareClient& client, platform::Desktop& desktop, std::filesystem::path workstation_dir,
                 std::string program_path);
  ~MainController() override;
  MainController(const MainController&) = delete;
  MainController& operator=(const MainController&) = delete;

  ui::MasterForm& Form() { return *form_; }
  // The session of this run; null until start-up has succeeded.
  session::Session* Session() { return session_.get(); }
  QTimer& MailCheckTimer() { return mail_check_timer_; }

  // Broadcasts and the tray (controller_broadcasts.cpp).
  // Shows the broadcasts waiting for this workstation's connections.
  void PollBroadcasts();
  QTimer& BroadcastTimer() { return broadcast_timer_; }
  platform::qt::Notifications& Notifications() { return *notifications_; }
  // Where notices go; the session bus unless a test gives another.
  void UseNotifications(std::unique_ptr<platform::qt::Notifications> notifications);
  platform::qt::TrayIndicator& Tray();
  // The timed looks at the share, off the window's thread (share_watch.h).
  ShareWatch& Watch() { return *share_watch_; }

  // Runs start-up with the whole argument string and shows the compact view.
  // Empty when the program goes on; else the exit code it ends with (its box
  // already shown, nothing saved).
  std::optional<int> Start(const std::string& arguments);

  // Ends the program the orderly way without the exit question, as when the
  // desktop session ends (nobody is there to answer).
  void EndWithoutQuestion();

  // A termination signal, also while a modal box waits: during start-up the
  // boxes are cancelled and start-up ends as failed, saving nothing; in the
  // password prompt it is Quit; otherwise Exit without the question, ended
  // right there so that nothing under the box goes on.
  void EndOnSignal();

  // The window's place as the settings save it.
  settings::WindowPlacement Placement() const;

 signals:
  // The program has ended (closed or restarted): the event loop should stop.
  void Ended();
  // A message of the archives was closed: the archives dialog opens again.
  void ArchivesWanted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ConnectCommands();

  // controller_startup.cpp: start-up, the running copy, closing and restart.
  class WindowHooks;
  void HoldTheWorkstation();
  // What the compact view does not need before it shows: the workstation's
  // guard of a shell start, the tray icon and the recipient table.
  void AfterFirstShow();
  // Builds the recipient table if start-up left it for later; every user of
  // it calls this first.
  void EnsureUserTable();
  bool user_table_pending_ = false;
  void ShowCompactView(bool minimised);
  void BringToFront();
  bool QueryClose();
  void CloseDown();
  void OnServerMenu(int item);
  // Counts now, on this thread (a count the user's command waits for).
  void ShowMailStatus();
  // The mail view with `content`, and back to the compact view: the form's
  // arrangement and the model's together.
  void ShowMailView(const ui::MailViewContent& content);
  void CloseMailView();
  void ShowMailStatus(const session::MailStatus& status);
  void PlayMailSound();
  // The menus' check marks and server items drawn from the session's options.
  void MenusFromOptions();

  // controller_timers.cpp: the check interval and the mail-check tick.
  void OnMinuteMenu(int item);
  void OnMailCheckTick();
  // The timed check: the count, then the blinking when minimised with mail.
  void RunMailCheck();
  // A look's count for the status (and the blinking, for the timed check).
  void ShowLookedCount(const ShareLook& look);

  // controller_help.cpp
  void ShowHelp(int context);

  // controller_composing.cpp: New Mail, Send, Save, Cancel and the mail files.
  void ConnectComposing();
  void ConnectComposingButtons();
  void StartNewMail();
  void OnSendMail();
  void OnSaveMail();
  void OnSaveMailAs();
  void OnCloseEdit();
  void OnOpenMailFile();
  void FollowComposing(mail::NextView next);
  void ContinueReadingPass();

  // controller_reading.cpp, controller_archives.cpp, controller_password.cpp:
  // the window states, the reading pass, the archives dialog, the password.
  void ConnectReadingCommands();
  void ConnectReadingButtons();
  void OnWindowResized();
  void EndAtOnce();
  mail::ReadingSession ReadingView();
  void ShowIncoming(const store::CurrentMessage& message, const mail::ShownMessage& shown);
  void ShowRecipients(const std::vector<std::string>& names);
  void FollowLoad(const mail::LoadResult& result, bool from_mail_view);
  void RefreshMailboxHeader();
  void OnReadNewMail();
  void OnMailerInfoDoubleClicked();
  void OnNextMail();
  void OnReplyMail();
  void OnExtractFile();
  void ShowArchivesBox();
  void ShowArchivedMessage();
  bool PasswordAccepted();
  void OnPasswordMenu();
  bool password_prompt_open_ = false;

  // controller_broadcasts.cpp: broadcasts as notices, the tray.
  void ConnectBroadcastCommands();
  std::unique_ptr<platform::qt::Notifications> notifications_;
  std::unique_ptr<platform::qt::TrayIndicator> tray_;
  QTimer broadcast_timer_;
  std::unique_ptr<ShareWatch> share_watch_;
  void OnShareLook(const ShareLook& look);
  void OnShareReachable(bool reachable);
  void UpdateTrayTip();

  net::NetWareClient& client_;
  platform::Desktop& desktop_;
  std::filesystem::path workstation_dir_;
  std::string program_path_;
  std::unique_ptr<ui::MasterForm> form_;
  std::unique_ptr<session::Session> session_;
  std::unique_ptr<platform::qt::SingleCopy> single_copy_;
  std::unique_ptr<ui::Splash> splash_;
  QTimer mail_check_timer_;
  QTimer copy_retry_timer_;
  WindowModel model_;
  bool shown_ = false;
  bool minimise_pending_ = false;  // started minimised, not yet iconified
  bool ended_ = false;
  // A termination signal came during start-up: it ends as failed.
  std::unique_ptr<QObject> start_up_cancelled_;

  // Options, timers, printing and information (controller_options.cpp,
  // controller_timers.cpp, controller_printing.cpp, controller_info.cpp).
 public:
  QTimer& BlinkTimer() { return blink_timer_; }
  // The clock the printed header reads; the system's unless a test sets one.
  void SetClock(const Clock& clock) { clock_ = &clock; }
  // The print command of the mail view and of the archives dialog: the
  // printer choice, then the message (code page 1252, lines ended by CR LF).
  void PrintMessage(std::string_view sender, std::string_view comment, std::string_view body);
  // Minimised with mail waiting: the check stops and the icon blinks.
  void StartBlinking();

 private:
  void ConnectOptionsCommands();
  void OnEditMenuShown();
  void OnEditItem(int index);
  void OnBlinkTick();
  void OnNetPrnMenu();
  void OnPrintMenu();
  void ShowConnectionInfo();
  void ShowAbout();
  QTimer blink_timer_;
  const Clock* clock_ = &SystemClock::Instance();
};

}  // namespace app
