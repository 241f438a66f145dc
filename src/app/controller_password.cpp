// The mailbox password: the prompt when the window comes up from the
// minimised state (or first shows), and the Password Protect command.

#include <QAction>

#include "app/main_controller.h"
#include "mail/mailbox_password.h"
#include "ui/password_change.h"
#include "ui/password_check.h"

namespace app {
namespace {

// PasswordCheck answered by the prompt's logic; returns once it has closed.
void RunPasswordCheck(QWidget* parent, platform::Desktop& desktop, mail::PasswordPrompt& prompt) {
  ui::PasswordCheck dialog(parent);
  dialog.check = [&prompt](const std::string& typed) -> ui::PasswordVerdict {
    switch (prompt.Ok(typed)) {
      case mail::PasswordPrompt::Step::Accepted:
        return {ui::PasswordVerdict::Step::Accept, {}};
      case mail::PasswordPrompt::Step::TryAgain:
        return {ui::PasswordVerdict::Step::TryAgain, prompt.error_caption()};
      case mail::PasswordPrompt::Step::EndProgram:
        break;
    }
    return {ui::PasswordVerdict::Step::Close, {}};
  };
  // Quit, Esc and the close box alike.
  if (!dialog.Run(desktop) && !prompt.ended()) {
    prompt.Quit();
  }
}

void RunPasswordChange(QWidget* parent, platform::Desktop& desktop, mail::PasswordEditor& editor) {
  ui::PasswordChange dialog(parent);
  dialog.change = [&editor](ui::PasswordChangeChoice& choice) {
    mail::PasswordChangeEntries entries{choice.old_password, choice.new_password, choice.repeated};
    editor.Ok(entries);
    choice = {entries.old_password, entries.new_password, entries.repeated};
  };
  dialog.Run(desktop, editor.AsksOldPassword());
}

}  // namespace

// AskMailboxPassword when one is set: false when the program has ended.
bool MainController::PasswordAccepted() {
  if (password_prompt_open_ || !mail::PasswordPromptDue(session_->MailboxHeader)) {
    return !password_prompt_open_;
  }
  password_prompt_open_ = true;
  const mail::PasswordCheckOutcome outcome = mail::AskMailboxPassword(
      desktop_, session_->MailboxHeader,
      [this](mail::PasswordPrompt& prompt) { RunPasswordCheck(form_.get(), desktop_, prompt); });
  password_prompt_open_ = false;
  if (outcome == mail::PasswordCheckOutcome::EndProgram) {
    EndAtOnce();
    return false;
  }
  form_->Menus().PasswordMenu->setChecked(true);
  return true;
}

void MainController::OnPasswordMenu() {
  if (!session_ || ended_) {
    return;
  }
  QAction& menu = *form_->Menus().PasswordMenu;
  const mail::PasswordChangeResult result = mail::ChangeMailboxPassword(
      desktop_, session_->mailbox,
      [this](mail::PasswordEditor& editor) { RunPasswordChange(form_.get(), desktop_, editor); });
  RefreshMailboxHeader();
  // The item's own toggle on the click is no answer: the mailbox says.
  menu.setChecked(result.protected_now.value_or(session_->MailboxHeader.PasswordSet()));
}

}  // namespace app
