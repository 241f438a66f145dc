// The main window's states (compact, mail view, minimised with and without
// mail), the reading pass in the mail view, and the program's stop without
// its closing steps.

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "app/main_controller.h"
#include "mail/reading.h"
#include "session/session.h"
#include "ui/text.h"

namespace app {
namespace {

// Topmost or not, on the window system's window: changing the widget's
// flags would hide and re-create the window.
void SetTopmost(QWidget& window, bool topmost) {
  QWindow* handle = window.windowHandle();
  if (handle != nullptr && handle->flags().testFlag(Qt::WindowStaysOnTopHint) != topmost) {
    handle->setFlag(Qt::WindowStaysOnTopHint, topmost);
  }
}

}  // namespace

void MainController::ConnectReadingCommands() {
  const ui::MenuTree& m = form_->Menus();
  // After the event: the password prompt is a modal dialog of its own, never
  // run inside the window system's resize or state change.
  connect(form_.get(), &ui::MasterForm::WindowResized, this, &MainController::OnWindowResized, Qt::QueuedConnection);
  connect(form_.get(), &ui::MasterForm::MailerInfoDoubleClicked, this, &MainController::OnMailerInfoDoubleClicked);
  connect(m.ReadMailMenu, &QAction::triggered, this, &MainController::OnReadNewMail);
  connect(m.ReadArchivesMenu, &QAction::triggered, this, &MainController::ShowArchivesBox);
  connect(this, &MainController::ArchivesWanted, this, &MainController::ShowArchivesBox);
  connect(m.PasswordMenu, &QAction::triggered, this, &MainController::OnPasswordMenu);
}

void MainController::ConnectReadingButtons() {
  const ui::MasterFormControls& c = form_->Controls();
  connect(c.NextMailButton, &QPushButton::clicked, this, &MainController::OnNextMail);
  connect(c.ReplyMailButton, &QPushButton::clicked, this, &MainController::OnReplyMail);
  connect(c.ExtractFileButton, &QPushButton::clicked, this, &MainController::OnExtractFile);
}

// The resize handling: the window's change moves the model to its view; the
// timers, the icon and the help context (0 minimised, 10 compact, 110 mail
// view) follow from it.
void MainController::OnWindowResized() {
  if (!session_ || ended_ || !form_->isVisible()) {
    return;
  }
  if (minimise_pending_) {
    if (!form_->isMinimized()) {
      return;
    }
    minimise_pending_ = false;
  }
  if (form_->isMinimized() && QApplication::activeModalWidget() != nullptr) {
    // The window manager minimised the dialog's group: a modal dialog's
    // owner stays up (as on the old desktop, where it could not be reached),
    // so no restore asks for the password over the open dialog.
    QTimer::singleShot(0, form_.get(), [this] {
      if (QApplication::activeModalWidget() != nullptr && form_->isMinimized()) {
        form_->setWindowState(form_->windowState() & ~Qt::WindowMinimized);
      }
    });
    return;
  }
  if (form_->isMinimized()) {
    if (model_.view == ViewState::Minimised) {
      return;  // another event of the same minimise
    }
    model_.view = ViewState::Minimised;
    model_.restore_due = true;
    ShowMailStatus();  // plays the sound when mail waits and it is asked for
    form_->SetWindowHelpContext(ui::kMinimisedHelpContext);
    if (model_.mail.waiting > 0) {
      form_->setWindowIcon(QIcon(form_->MailIcon()->pixmap()));
      StartBlinking();
    } else {
      form_->setWindowIcon(QIcon(form_->NoMailIcon()->pixmap()));
      mail_check_timer_.start();
    }
    if (session_->options.OnTopMenu) {
      SetTopmost(*form_, true);
    }
    return;
  }
  // The first display and every restore ask for the password.
  if (model_.restore_due) {
    if (!PasswordAccepted()) {
      return;
    }
    model_.restore_due = false;
  }
  model_.view = model_.arrangement;
  if (model_.view == ViewState::MailView) {
    form_->SetWindowHelpContext(ui::kMailViewHelpContext);
    mail_check_timer_.stop();
  } else {
    ShowMailStatus();
    form_->SetWindowHelpContext(ui::kCompactHelpContext);
    mail_check_timer_.start();
  }
  blink_timer_.stop();
  // The mail indicator belongs to the minimised window; a shown one carries
  // the program's own icon again, never a blink's empty phase.
  // (A null icon would be kept as the window's own and clear the title bar's.)
  form_->setWindowIcon(QApplication::windowIcon());
  SetTopmost(*form_, false);
}

// OldFormatStop and the password's end: the program ends at once, saving
// nothing and changing no file.
void MainController::EndAtOnce() {
  if (ended_) {
    return;
  }
  mail_check_timer_.stop();
  blink_timer_.stop();
  ended_ = true;
  form_->close();
  emit Ended();
}

// The session's view, once the recipient table is there.
mail::ReadingSession MainController::ReadingView() {
  EnsureUserTable();
  session::Session& s = *session_;
  return {s.identity, s.mailbox, s.UserTable};
}

void MainController::ShowRecipients(const std::vector<std::string>& names) {
  QComboBox& field = *form_->Controls().RecipientField;
  field.clear();
  for (const std::string& name : names) {
    field.addItem(ui::FromCp1252(name));
  }
  field.setCurrentIndex(names.empty() ? -1 : 0);
}

void MainController::ShowIncoming(const store::CurrentMessage& message, const mail::ShownMessage& shown) {
  ui::MailViewContent content;
  content.kind = ui::MailViewKind::Reading;
  content.mail_file_name = session_->reading.CurrentMailFile;
  content.text = message.text;
  content.comment = shown.comment;
  content.sender = shown.sender;
  content.date_stamp = shown.date;
  ShowMailView(content);
  const ui::MasterFormControls& c = form_->Controls();
  c.Message->setText(ui::FromCp1252(shown.message_label));
  ShowRecipients(shown.recipient_names);
  // Shown before the attachment notice, which names the button.
  c.ExtractFileButton->setVisible(shown.has_attachment);
}

void MainController::RefreshMailboxHeader() {
  store::MailboxHeader header;
  if (session_->mailbox.ReadHeader(header)) {
    session_->MailboxHeader = header;
  }
}

// What the window does after LoadNextIncoming: the message is shown, or
// the pass ended (archived) and the window returns to its compact view, or
// an unsupported format stops the program.
void MainController::FollowLoad(const mail::LoadResult& result, bool from_mail_view) {
  switch (result.outcome) {
    case mail::LoadOutcome::Shown:
      return;
    case mail::LoadOutcome::Stop:
      EndAtOnce();
      return;
    case mail::LoadOutcome::PassEnded:
      RefreshMailboxHeader();
      if (from_mail_view) {
        CloseMailView();
      }
      ShowMailStatus();
      return;
  }
}

void MainController::OnReadNewMail() {
  if (!session_ || ended_) {
    return;
  }
  session::Session& s = *session_;
  mail::ReadingSession reading = ReadingView();
  const mail::LoadResult result = mail::StartReadingPass(
      reading, s.reading,
      [this](const store::CurrentMessage& message, const mail::ShownMessage& shown) { ShowIncoming(message, shown); });
  FollowLoad(result, model_.view == ViewState::MailView);
}

void MainController::OnMailerInfoDoubleClicked() {
  if (model_.mail.waiting > 0) {
    OnReadNewMail();
  } else if (model_.mail.archived > 0) {
    ShowArchivesBox();
  }
}

void MainController::OnNextMail() {
  session::Session& s = *session_;
  mail::ReadingSession reading = ReadingView();
  const mail::LoadResult result = mail::NextMail(
      reading, s.reading,
      [this](const store::CurrentMessage& message, const mail::ShownMessage& shown) { ShowIncoming(message, shown); });
  FollowLoad(result, true);
}

void MainController::OnReplyMail() {
  session::Session& s = *session_;
  mail::ReadingSession reading = ReadingView();
  const ui::MasterFormControls& c = form_->Controls();
  mail::BeginReply(reading, s.reading, ui::ToCp1252(c.MailCommentField->text()));
  c.Message->clear();
  ui::MailViewContent content;
  content.kind = ui::MailViewKind::Reply;
  content.mail_file_name = s.reading.CurrentMailFile;
  content.text = s.reading.message.text;
  content.comment = s.reading.message.header.Comment();
  ShowMailView(content);
}

void MainController::OnExtractFile() {
  session::Session& s = *session_;
  mail::ReadingSession reading = ReadingView();
  if (mail::ExtractAttachment(reading, s.reading).outcome == mail::ExtractOutcome::Extracted) {
    form_->Controls().ExtractFileButton->setVisible(false);
  }
}

}  // namespace app
