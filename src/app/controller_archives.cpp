// The archives dialog: the mailbox's entries listed, viewed in the mail
// view, printed and deleted.

#include <QAction>
#include <QComboBox>
#include <QEvent>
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
namespace {}  // namespace

// The result of the dialog travels in CurrentMailFile: emptied here, set to the archive marker
// when an entry is read, and tested after the dialog closed. Only then is the message shown.
void MainController::ShowArchivesBox() {
  if (!session_ || ended_) {
    return;
  }
  session::Session& s = *session_;
  desktop_.SetBusyCursor(true);
  ui::ArchivesBox dialog(form_.get());
  s.reading.CurrentMailFile.clear();
  ui::CentreOnScreen(dialog, desktop_.ScreenSizeTwips());
  ui::ReduceSystemMenu(dialog);
  const mail::DisplayWidth width = [&dialog](std::string_view text) { return dialog.DisplayWidthTwips(text); };
  // Lists the whole mailbox anew, so that the lines match the entries after a deletion too. False
  // means that the program must end.
  const auto fill = [&] {
    const mail::ArchiveList listed = mail::ListArchive(desktop_, s.mailbox, width);
    dialog.ShowEntries(listed.lines);
    return listed.outcome != mail::ArchiveListOutcome::Stop;
  };
  const bool listed = fill();
  // Before the test, so that the busy cursor is gone on the way out as well.
  desktop_.SetBusyCursor(false);
  if (!listed) {
    EndAtOnce();
    return;
  }

  // An entry that cannot be read leaves the dialog open for another choice.
  connect(&dialog, &ui::ArchivesBox::ReadRequested, &dialog, [&](int entry) {
    if (!mail::ReadArchived(desktop_, s.mailbox, entry, s.reading.message)) {
      return;
    }
    s.reading.CurrentMailFile = session::kArchiveMarker;
    dialog.accept();
  });
  // Only noted in the handler: the dialog lives on this stack and is still running, so the program
  // is ended after RunModal has returned.
  bool stopped = false;
  // Any outcome but Declined refills the list.
  connect(&dialog, &ui::ArchivesBox::DeleteRequested, &dialog, [&](int entry) {
    if (mail::DeleteArchived(desktop_, s.mailbox, entry) == mail::ArchiveDeleteOutcome::Declined) {
      return;
    }
    if (!fill()) {
      stopped = true;
      dialog.reject();
    }
  });
  // Printing loads the entry into the same message as reading does but sets no marker, so closing
  // the dialog afterwards opens no view.
  connect(&dialog, &ui::ArchivesBox::PrintRequested, &dialog, [&](int entry) {
    if (!mail::ReadArchived(desktop_, s.mailbox, entry, s.reading.message)) {
      return;
    }
    const std::string sender(text::Trim(s.reading.message.header.SenderName()));
    const std::string comment(text::Trim(s.reading.message.header.Comment()));
    PrintMessage(sender, comment, s.reading.message.text);
  });
  // Drops a message that printing may have left loaded.
  connect(dialog.CancelArchiveButton, &QPushButton::clicked, &dialog, [&] {
    store::ResetCurrentMessage(s.reading.message);
    s.reading.CurrentMailFile.clear();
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
  if (!s.reading.CurrentMailFile.empty()) {
    ShowArchivedMessage();
  }
}

// Needs a session whose reading.message was filled by ReadArchived.
void MainController::ShowArchivedMessage() {
  session::Session& s = *session_;
  ui::MailViewContent content;
  content.kind = ui::MailViewKind::Archive;
  content.mail_file_name = s.reading.CurrentMailFile;
  content.text = s.reading.message.text;
  content.comment = s.reading.message.header.Comment();
  content.sender = std::string(text::TrimTrailingSpaces(s.reading.message.header.SenderName()));
  content.date_stamp = store::DateStampText(s.reading.message.header.DateStamp());
  ShowMailView(content);
  form_->Controls().Message->clear();
  // The recipients' names are looked up in this table, so it must be loaded first.
  EnsureUserTable();
  ShowRecipients(mail::RecipientNames(s.UserTable, s.reading.message.RecipientIds));
}

}  // namespace app
