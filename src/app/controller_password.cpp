// The mailbox password: the prompt when the window comes up from the
// minimised state (or first shows), and the Password Protect command.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/main_controller.h"
#include "mail/mailbox_password.h"
#include "ui/dialog.h"
#include "ui/password_change.h"
#include "ui/password_check.h"
#include "ui/text.h"

namespace app {
namespace {

// PasswordCheck wired to the prompt's logic; returns once it has closed.
void RunPasswordCheck(QWidget* parent, platform::Desktop& desktop, mail::PasswordPrompt& prompt) {
  ui::PasswordCheck dialog(parent);
  ui::CentreOnScreen(dialog, desktop.ScreenSizeTwips());
  QObject::connect(dialog.PassOk, &QPushButton::clicked, &dialog, [&] {
    switch (prompt.Ok(ui::ToCp1252(dialog.PasswordField->text()))) {
      case mail::PasswordPrompt::Step::Accepted:
        dialog.accept();
        return;
      case mail::PasswordPrompt::Step::TryAgain:
        dialog.PasswordField->clear();
        dialog.PasswordLabel->setText(ui::FromCp1252(prompt.error_caption()));
        dialog.PasswordField->setFocus();
        return;
      case mail::PasswordPrompt::Step::EndProgram:
        dialog.reject();
        return;
    }
  });
  QObject::connect(dialog.PassQuit, &QPushButton::clicked, &dialog, &QDialog::reject);
  desktop.RunModal(dialog);
  // Quit, Esc and the close box alike.
  if (!prompt.accepted() && !prompt.ended()) {
    prompt.Quit();
  }
}

void RunPasswordChange(QWidget* parent, platform::Desktop& desktop, mail::PasswordEditor& editor) {
  ui::PasswordChange dialog(parent);
  ui::CentreOnScreen(dialog, desktop.ScreenSizeTwips());
  const bool asks_old = editor.AsksOldPassword();
  dialog.Label1->setVisible(asks_old);
  dialog.OldPass->setVisible(asks_old);
  QObject::connect(dialog.PassOk, &QPushButton::clicked, &dialog, [&] {
    mail::PasswordChangeEntries entries{ui::ToCp1252(dialog.OldPass->text()), ui::ToCp1252(dialog.NewPass1->text()),
                                        ui::ToCp1252(dialog.NewPass2->text())};
    editor.Ok(entries);
    dialog.OldPass->setText(ui::FromCp1252(entries.old_password));
    dialog.NewPass1->setText(ui::FromCp1252(entries.new_password));
    dialog.NewPass2->setText(ui::FromCp1252(entries.repeated));
    dialog.accept();
  });
  QObject::connect(dialog.PassQuit, &QPushButton::clicked, &dialog, &QDialog::reject);
  desktop.RunModal(dialog);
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
