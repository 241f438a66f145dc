// Start-up to the compact view, the running copy brought to the front,
// closing the program, and its restart for another preferred server.

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/main_controller.h"
#include "app/share_watch.h"
#include "platform/qt/single_copy.h"
#include "mail/user_table.h"
#include "platform/qt/modal_dialogs.h"
#include "platform/qt/x11_windows.h"
#include "session/mail_status.h"
#include "session/startup.h"
#include "store/version.h"
#include "ui/dialog.h"
#include "ui/splash.h"
#include "ui/text.h"

namespace app {
namespace {

constexpr int kCopyRetryMilliseconds = 1000;
// How long the end waits for the share to close the mailbox.
constexpr std::chrono::seconds kShareEndWait{3};
// How long the window waits for a count it shows at once.
constexpr std::chrono::seconds kCountWait{2};

int ExitCode(session::StartUpOutcome outcome) {
  switch (outcome) {
    case session::StartUpOutcome::Started:
    case session::StartUpOutcome::AnotherCopy:
    case session::StartUpOutcome::Cleared:
      return kExitSuccess;
    default:
      return kExitStartUpFailed;
  }
}

}  // namespace

// The window's steps in the order of start-up.
class MainController::WindowHooks final : public session::StartUpHooks {
 public:
  explicit WindowHooks(MainController& controller) : c_(controller) {}

  bool AnotherCopyRunning() override {
    c_.single_copy_ = platform::qt::SingleCopy::Claim(c_.workstation_dir_);
    return c_.single_copy_ == nullptr;
  }

  void ShowSplash() override {
    c_.splash_ = std::make_unique<ui::Splash>(ui::FromCp1252(session::BaseCaption),
                                              ui::FromCp1252(store::VersionLabel));
    // Its own title: "Kestrel" names the main window, which others look for.
    c_.splash_->setWindowTitle(c_.splash_->Title());
    ui::CentreOnScreen(*c_.splash_, c_.desktop_.ScreenSizeTwips());
    c_.splash_->show();
    QApplication::processEvents();  // paint it now, start-up blocks from here on
  }

  void PlaceWindow(int left, int top) override { c_.form_->SetSavedPosition(left, top); }

  void SizeWindow(int /*width*/, int /*height*/, bool minimised) override {
    c_.form_->PlaceCompactView();
    minimised_ = minimised;
  }

  void FinishSplash(std::chrono::milliseconds remaining) override {
    if (remaining.count() > 0 && !c_.start_up_cancelled_) {
      // The splash keeps painting; nothing the user does is handled yet.
      QEventLoop wait;
      QTimer::singleShot(remaining, &wait, &QEventLoop::quit);
      wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    c_.splash_.reset();
  }

  bool minimised() const { return minimised_; }

 private:
  MainController& c_;
  bool minimised_ = false;
};

std::optional<int> MainController::Start(const std::string& arguments) {
  WindowHooks hooks(*this);
  session::StartUpRequest request;
  request.arguments = arguments;
  request.settings_file = settings::SettingsFile(workstation_dir_);
  request.program_dir = std::filesystem::path(program_path_).parent_path().string();
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    request.path_variable = path;
  }
  // A shell start shows its window as soon as it can: the bindery scan for
  // the recipient table waits until the window is up. A normal start builds
  // it while its splash is up anyway.
  request.defer_user_table = session::IsShellStart(arguments);
  session::StartUpResult result = session::StartUp(client_, desktop_, request, hooks);
  splash_.reset();
  if (start_up_cancelled_) {
    // As every start-up failure: nothing saved, the session dropped.
    start_up_cancelled_.reset();
    result.session.reset();
    single_copy_.reset();
    return kExitStartUpFailed;
  }
  if (!result) {
    single_copy_.reset();
    return ExitCode(result.outcome);
  }
  session_ = std::move(result.session);
  share_watch_->SetMailDir(session_->identity.MailDir);
  user_table_pending_ = request.defer_user_table;
  if (single_copy_) {
    HoldTheWorkstation();
  }

  const ui::MenuTree& m = form_->Menus();
  MenusFromOptions();
  m.HelpInfo->setEnabled(session_->HelpInfoEnabled);
  // The file dialogs' Help buttons open it themselves: its host path.
  desktop_.SetHelpFile(session_->HostHelpFile());
  m.NetPrnMenu->setVisible(session_->NetPrnVisible);
  ShowCompactView(hooks.minimised());
  // Right after the window has gone to the display.
  QTimer::singleShot(0, this, &MainController::AfterFirstShow);
  return std::nullopt;
}

void MainController::AfterFirstShow() {
  if (ended_) {
    return;
  }
  if (!single_copy_) {
    HoldTheWorkstation();  // a shell start's claim
  }
  Tray();
  EnsureUserTable();
}

void MainController::EnsureUserTable() {
  if (user_table_pending_ && session_) {
    user_table_pending_ = false;
    session_->UserTable = mail::BuildUserTable(client_, session_->identity.SysDrive);
  }
}

void MainController::HoldTheWorkstation() {
  if (!single_copy_) {
    // A shell start asks nothing of a running copy; it takes the
    // workstation over once that copy (the one that restarted it) has ended.
    single_copy_ = platform::qt::SingleCopy::TryClaim(workstation_dir_);
  }
  if (!single_copy_) {
    connect(&copy_retry_timer_, &QTimer::timeout, this, &MainController::HoldTheWorkstation, Qt::UniqueConnection);
    copy_retry_timer_.start(kCopyRetryMilliseconds);
    return;
  }
  copy_retry_timer_.stop();
  connect(single_copy_.get(), &platform::qt::SingleCopy::ActivateRequested, this, &MainController::BringToFront);
}

void MainController::ShowCompactView(bool minimised) {
  form_->setWindowTitle(ui::FromCp1252(session::BaseCaption));
  form_->JustifyHelpMenu();
  if (minimised) {
    // Until the window manager has it iconified, its first normal mapping
    // is no restore (no password prompt, no compact-view count).
    minimise_pending_ = true;
    platform::qt::ShowMinimisedAtStart(*form_);
  } else {
    form_->show();
    form_->raise();
    form_->activateWindow();
  }
}

void MainController::BringToFront() {
  if (model_.view == ViewState::Minimised) {
    form_->showNormal();
  }
  form_->show();
  form_->raise();
  form_->activateWindow();
  // Where the window manager keeps the focus where it is, the task bar asks.
  QApplication::alert(form_.get());
}

void MainController::ShowMailStatus() {
  if (!session_) {
    return;
  }
  // Made on the share's thread too, so a share that stops answering holds
  // the window a moment only; the count then shows when it comes.
  const ShareWatch::Count count = share_watch_->CountNow(kCountWait);
  if (count.answered) {
    // An unreadable directory counts no mail.
    ShowMailStatus(session::MailStatusFor(*session_, count.waiting.value_or(0), model_.view == ViewState::Minimised));
  }
}

void MainController::ShowMailStatus(const session::MailStatus& status) {
  model_.mail = {status.WaitingCount, status.EntryCount};
  const ui::MenuTree& m = form_->Menus();
  form_->MailerInfo()->setText(ui::BodyFromCp1252(status.MailerInfo));
  m.ReadMailMenu->setEnabled(status.ReadMailEnabled);
  m.ReadArchivesMenu->setEnabled(status.ReadArchivesEnabled);
  if (status.PlaySound) {
    PlayMailSound();
  }
}

// A sound that cannot be played is a beep.
void MainController::PlayMailSound() {
  if (!desktop_.PlaySound(session_->options.DefaultWAV)) {
    desktop_.Beep();
  }
}

bool MainController::QueryClose() {
  if (!session_) {
    return true;
  }
  return session::ConfirmExit(*session_);
}

void MainController::CloseDown() {
  mail_check_timer_.stop();
  // The settings are the workstation's; the mailbox is on the share, which
  // may not answer: then its descriptor and lock file are left to the
  // process's end (the lock is stale by its process id). Asked first, as a
  // look of its own: a close waiting on the share would hold the process.
  const bool answered = !session_ || ended_ || share_watch_->CountNow(kShareEndWait).answered;
  share_watch_->Stop();
  if (session_ && !ended_) {
    session::CloseSession(*session_, Placement(), [answered](session::Session& session) {
      if (answered) {
        session.CloseMailbox();
      }
    });
    if (!answered) {
      single_copy_.reset();
      (void)std::fflush(nullptr);
      std::_Exit(kExitSuccess);
    }
  }
  ended_ = true;
  emit Ended();
}

void MainController::EndWithoutQuestion() {
  if (ended_) {
    return;
  }
  CloseDown();
  form_->close();
}

void MainController::EndOnSignal() {
  if (ended_) {
    return;
  }
  if (!session_) {
    if (!start_up_cancelled_) {
      start_up_cancelled_ = std::make_unique<platform::qt::DialogCanceller>();
    }
    platform::qt::CancelModalDialogs();
    return;
  }
  if (password_prompt_open_) {
    // Its Quit: the program ends at once, saving nothing.
    platform::qt::CancelModalDialogs();
    return;
  }
  if (QApplication::activeModalWidget() == nullptr) {
    EndWithoutQuestion();
    return;
  }
  // A box waits inside a command: the closing steps now, and the process
  // ends here, so that the command under the box never goes on.
  CloseDown();
  single_copy_.reset();
  session_.reset();
  (void)std::fflush(nullptr);
  std::_Exit(kExitSuccess);
}

void MainController::OnServerMenu(int item) {
  if (!session_ || ended_) {
    return;
  }
  mail_check_timer_.stop();
  session::PrepareServerRestart(*session_, item, Placement());
  MenusFromOptions();
  desktop_.StartProgram(session::RestartCommandLine(program_path_));
  // Ends at once: no question, no closing steps (the settings are saved).
  ended_ = true;
  single_copy_.reset();  // the new copy takes the workstation over
  form_->close();
  emit Ended();
}

}  // namespace app
