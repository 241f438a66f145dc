// The archives dialog: the mailbox's entries listed, viewed in the mail
// view, printed and deleted.

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <string>
#include <string_view>

#include "app/main_controller.h"
#include "mail/archives.h"
#include "mail/reading.h"
#include "session/session.h"
#include "store/date_stamp.h"
#include "text/ascii.h"
#include "ui/archives_box.h"
#include "ui/dialog.h"
#include "ui/text.h"

namespace app {
namespace {

// The Delete key in the list presses the Delete button.
class DeleteKeyPresses : public QObject {
 public:
  DeleteKeyPresses(QPushButton& button, QObject* parent) : QObject(parent), button_(button) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
      button_.click();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPushButton& button_;
};

}  // namespace

void MainController::ShowArchivesBox() {
  if (!session_ || ended_) {
    return;
  }
  session::Session& s = *session_;
  desktop_.SetBusyCursor(true);
  ui::ArchivesBox dialog(form_.get());
  s.CurrentMailFile.clear();
  ui::CentreOnScreen(dialog, desktop_.ScreenSizeTwips());
  ui::ReduceSystemMenu(dialog);
  QListWidget& list = *dialog.List1_1;
  const mail::DisplayWidth width = [&dialog](std::string_view text) { return dialog.DisplayWidthTwips(text); };
  const auto fill = [&] {
    const mail::ArchiveList listed = mail::ListArchive(desktop_, s.mailbox, width);
    list.clear();
    for (const std::string& line : listed.lines) {
      list.addItem(ui::FromCp1252(line));
    }
    if (list.count() > 0) {
      list.setCurrentRow(0);
    }
    return listed.outcome != mail::ArchiveListOutcome::Stop;
  };
  const bool listed = fill();
  desktop_.SetBusyCursor(false);
  if (!listed) {
    EndAtOnce();
    return;
  }

  const auto view = [&] {
    const int row = list.currentRow();
    if (row < 0 || !mail::ReadArchived(desktop_, s.mailbox, row + 1, s.message)) {
      return;
    }
    s.CurrentMailFile = session::kArchiveMarker;
    dialog.accept();
  };
  bool stopped = false;
  connect(dialog.ViewArchiveButton, &QPushButton::clicked, &dialog, view);
  connect(&list, &QListWidget::itemDoubleClicked, &dialog, view);
  connect(dialog.DeleteArchiveButton, &QPushButton::clicked, &dialog, [&] {
    const int row = list.currentRow();
    if (row < 0 || mail::DeleteArchived(desktop_, s.mailbox, row + 1) == mail::ArchiveDeleteOutcome::Declined) {
      return;
    }
    if (!fill()) {
      stopped = true;
      dialog.reject();
    }
  });
  list.installEventFilter(new DeleteKeyPresses(*dialog.DeleteArchiveButton, &dialog));
  connect(dialog.PrintArchiveButton, &QPushButton::clicked, &dialog, [&] {
    const int row = list.currentRow();
    if (row < 0 || !mail::ReadArchived(desktop_, s.mailbox, row + 1, s.message)) {
      return;
    }
    const std::string sender(text::Trim(s.message.header.SenderName()));
    const std::string comment(text::Trim(s.message.header.Comment()));
    PrintMessage(sender, comment, s.message.text);
  });
  connect(dialog.CancelArchiveButton, &QPushButton::clicked, &dialog, [&] {
    store::ResetCurrentMessage(s.message);
    s.CurrentMailFile.clear();
    dialog.reject();
  });
  desktop_.RunModal(dialog);
  if (stopped) {
    EndAtOnce();
    return;
  }
  // However the dialog closed: the counts of the main window again.
  RefreshMailboxHeader();
  ShowMailStatus();
  if (!s.CurrentMailFile.empty()) {
    ShowArchivedMessage();
  }
}

void MainController::ShowArchivedMessage() {
  session::Session& s = *session_;
  ui::MailViewContent content;
  content.kind = ui::MailViewKind::Archive;
  content.mail_file_name = s.CurrentMailFile;
  content.text = s.message.text;
  content.comment = s.message.header.Comment();
  content.sender = std::string(text::TrimTrailingSpaces(s.message.header.SenderName()));
  content.date_stamp = store::DateStampText(s.message.header.DateStamp());
  ShowMailView(content);
  form_->Controls().Message->clear();
  EnsureUserTable();
  ShowRecipients(mail::RecipientNames(s.UserTable, s.message.RecipientIds));
}

}  // namespace app
