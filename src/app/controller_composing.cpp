// Composing: New Mail, the Send, Save and Cancel buttons with their menu
// items, the send dialog and the two mail file dialogs.

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/main_controller.h"
#include "mail/attachment.h"
#include "mail/compose.h"
#include "mail/composing.h"
#include "mail/mail_files.h"
#include "mail/reading.h"
#include "mail/send.h"
#include "store/date_stamp.h"
#include "store/mail_file.h"
#include "text/ascii.h"
#include "ui/dialog.h"
#include "ui/mail_file_dialogs.h"
#include "ui/send_to_box.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace app {
namespace {

// The state of the mail view is kept in CurrentMailFile, as a marker or a file name. What matches
// none of the three markers counts as composed: an untitled message, a named mail file, and also
// an empty name.
mail::ViewHolds HoldsOf(std::string_view current_mail_file) {
  if (current_mail_file == session::kReplyMarker) return mail::ViewHolds::Reply;
  if (current_mail_file == session::kNewMailMarker) return mail::ViewHolds::Received;
  if (current_mail_file == session::kArchiveMarker) return mail::ViewHolds::Archived;
  return mail::ViewHolds::Composed;
}

// An empty path when the mail directory cannot be resolved; callers get no other sign of it.
std::filesystem::path MailDirOnHost(session::Session& s) {
  const net::ResolvedPath resolved = s.identity.ResolveInMailDir();
  return resolved.ok ? std::filesystem::path(resolved.host_path) : std::filesystem::path();
}

// Made anew for each save, so the directory is resolved at that time.
mail::MailFileWriter WriterOf(session::Session& s) {
  return {s.identity.desktop, MailDirOnHost(s), s.identity.OwnLoginName, s.identity.OwnObjectId};
}

// Both mail file dialogs: the file-name box refuses what a mail file name
// cannot hold, with a beep.
void PrepareMailFileDialog(ui::DesignedDialog& dialog, ui::MailFileControls& c, platform::Desktop& desktop) {
  // The beep handler keeps a reference to the desktop, which must outlive the dialog.
  ui::PrepareMailFileDialog(dialog, c, desktop.ScreenSizeTwips(), mail::RefusesFileNameKey,
                            [&desktop] { desktop.Beep(); });
}

// Returns the names just as shown, so that a typed name can later be matched against the list the
// user saw.
std::vector<std::string> FillList(ui::MailFileControls& c, const std::filesystem::path& mail_dir) {
  std::vector<std::string> names = mail::FillFileList(mail_dir, mail::kMailFilePattern);
  ui::ShowFileNames(c, names);
  return names;
}

// The view holds Unicode, while messages are kept in Windows-1252; body and comment are converted
// here, on the way out of the form.
std::string ComposedBody(ui::MasterForm& form) { return ui::BodyToCp1252(form.Controls().Text1->toPlainText()); }

std::string ComposedComment(ui::MasterForm& form) { return ui::ToCp1252(form.Controls().MailCommentField->text()); }

// The send dialog, modal: loaded from the recipient table; OK sends, and
// the dialog closes once the message went out.
void RunSendToBox(ui::MasterForm& form, session::Session& s, mail::ViewHolds holds, const std::string& body,
                  const std::string& comment) {
  platform::Desktop& desktop = s.identity.desktop;
  ui::SendToBox dialog(&form);
  ui::CentreOnScreen(dialog, desktop.ScreenSizeTwips());
  // Names go in by table order, because the picked rows come back as positions in UserTable. The
  // table must not change while the dialog is open.
  std::vector<std::string> names;
  names.reserve(s.UserTable.size());
  for (const mail::UserRow& row : s.UserTable) names.push_back(row.DisplayName);
  // Stays empty unless a reply is being sent; then it is the row of the user who wrote the
  // message.
  std::optional<std::size_t> sender;
  if (holds == mail::ViewHolds::Reply)
    sender = mail::ReplyRecipientRow(s.UserTable, s.reading.message.header.SenderName());
  dialog.Load(names, sender, mail::kNoAttachmentsLabel);

  // Shared by the two handlers below: choosing fills it, sending reads it. It is copied into the
  // request and not moved, since a send that fails leaves the dialog open for another try.
  mail::AttachmentChoice attachment;
  dialog.choose_attachment = [&]() -> std::optional<std::string> {
    std::optional<mail::AttachmentChoice> chosen = mail::ChooseAttachment(desktop);
    // Giving up the file choice also drops an earlier one: after PLAN.TXT was chosen, a cancelled
    // second choice leaves no attachment.
    attachment = chosen ? std::move(*chosen) : mail::AttachmentChoice{};
    if (!chosen) return std::nullopt;
    return attachment.file_name;
  };
  dialog.send = [&](const ui::SendChoice& choice) {
    mail::SendOptions options;
    options.acknowledgment = choice.acknowledgment;
    options.attach = choice.attach;
    options.notify = choice.notify;
    // A chosen file goes along only while the attach option is set; with the option off the
    // request carries an empty choice, but the file stays remembered for the next try.
    mail::SendRequest request{.table = s.UserTable,
                              .picked_rows = choice.picked_rows,
                              .options = options,
                              .attachment = choice.attach ? attachment : mail::AttachmentChoice{},
                              .body = body,
                              .comment = comment,
                              .outgoing_file_name = std::string(mail::kOutgoingMailFile),
                              .set_caption = {}};
    // The send runs on the user interface's thread, so the new caption is painted only if events
    // are handled here. User input is held back, or a click could press a button of the dialog in
    // the middle of the send.
    request.set_caption = [&dialog](std::string_view caption) {
      dialog.setWindowTitle(ui::FromCp1252(caption));
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    return mail::SendMessage(s.identity, s.reading.message, s.reading.CurrentMailFile, request).outcome ==
           mail::SendOutcome::Sent;
  };
  // Runs for every way of rejecting the dialog, not just its button. It is handed the recipient
  // ids, from which OnSendMail afterwards works out the next view.
  QObject::connect(&dialog, &QDialog::rejected, &dialog,
                   [&] { mail::CancelSendDialog(holds, s.reading.CurrentMailFile, s.reading.message.RecipientIds); });
  (void)dialog.Run(desktop);
}

// The Save As dialog, modal: OK writes the message under the typed name.
void RunSaveMailFile(ui::MasterForm& form, session::Session& s) {
  platform::Desktop& desktop = s.identity.desktop;
  // Writer, body and comment are taken once, before the dialog opens; being modal, it keeps the
  // user from editing the message meanwhile.
  const mail::MailFileWriter writer = WriterOf(s);
  const std::string body = ComposedBody(form);
  const std::string comment = ComposedComment(form);
  ui::SaveMailFile dialog(&form);
  PrepareMailFileDialog(dialog, dialog, desktop);
  dialog.Text1->setText(ui::FromCp1252(mail::SaveDialogStartText(s.reading.CurrentMailFile)));
  // Filled before the list is connected to the box below, so that a current row set by the filling
  // cannot replace the proposed name.
  FillList(dialog, writer.directory);
  dialog.Text1->selectAll();

  QObject::connect(dialog.List1, &QListWidget::currentTextChanged, dialog.Text1, &QLineEdit::setText);
  QObject::connect(dialog.OkButton, &QPushButton::clicked, &dialog, [&] {
    // When the save is refused or fails the dialog stays open with the typed name. After a success
    // CurrentMailFile holds the name to show in the main window.
    if (mail::SaveDialogOk(writer, s.reading.message, s.reading.CurrentMailFile, ui::ToCp1252(dialog.Text1->text()),
                           body, comment)) {
      form.Controls().MailFileNameField->setText(ui::FromCp1252(s.reading.CurrentMailFile));
      dialog.accept();
    }
  });
  // Only the Cancel button (and Escape) names the message again; a close
  // from the window's menu leaves CurrentMailFile as the dialog last set it.
  QObject::connect(dialog.CancelButton, &QPushButton::clicked, &dialog, [&] {
    // A valid file name is kept; anything else becomes the untitled marker, which HoldsOf counts
    // as a composed message.
    if (!mail::IsValidMailFileName(s.reading.CurrentMailFile, mail::kMailFileExtension)) {
      s.reading.CurrentMailFile = session::kUntitledMarker;
    }
    dialog.reject();
  });
  desktop.RunModal(dialog);
}

// Open Mail File after its dialog: what the mail view shows of the chosen
// file; nothing when none of it can be shown.
std::optional<ui::MailViewContent> OpenedMailFile(ui::MasterForm& form, session::Session& s,
                                                  const std::filesystem::path& path) {
  platform::Desktop& desktop = s.identity.desktop;
  // Reads straight into the session's message, so what was loaded there before is not kept for a
  // failed read.
  const store::ReadMailResult read = store::ReadMailFile(s.reading.message, path, s.identity.OwnObjectId);
  mail::ReportReadMailFile(desktop, read);
  // Other outcomes, such as a file of an older version, still give a message to show.
  if (read.outcome == store::ReadMailOutcome::Corrupt || read.outcome == store::ReadMailOutcome::IoError) {
    // Nothing of the file can be shown: the window stays as it was.
    mail::ReportUnreadableMailFile(desktop, s.reading.CurrentMailFile, read);
    // Cleared only after the report, which needs the name.
    s.reading.CurrentMailFile.clear();
    return std::nullopt;
  }
  // The empty text removes a version label left by a file opened earlier.
  form.Controls().Message->setText(read.outcome == store::ReadMailOutcome::ReadOlderVersion
                                       ? ui::FromCp1252(store::OlderVersionLabel(read.file_version))
                                       : QString());
  ui::MailViewContent content;
  content.kind = ui::MailViewKind::MailFile;
  content.mail_file_name = s.reading.CurrentMailFile;
  content.text = s.reading.message.text;
  content.comment = s.reading.message.header.Comment();
  content.sender = text::TrimTrailingSpaces(s.reading.message.header.SenderName());
  content.date_stamp = store::DateStampText(s.reading.message.header.DateStamp());
  return content;
}

}  // namespace

void MainController::ConnectComposing() {
  const ui::MenuTree& m = form_->Menus();
  connect(m.NewMailMenu, &QAction::triggered, this, &MainController::StartNewMail);
  connect(m.OpenMailMenu, &QAction::triggered, this, &MainController::OnOpenMailFile);
  connect(m.SaveMailMenu, &QAction::triggered, this, &MainController::OnSaveMail);
  connect(m.SaveMailAsMenu, &QAction::triggered, this, &MainController::OnSaveMailAs);
}

// The menu's close item clicks the button instead of calling the handler, so it does nothing while
// the button is disabled.
void MainController::ConnectComposingButtons() {
  const ui::MasterFormControls& c = form_->Controls();
  connect(form_->Menus().CloseEditMenu, &QAction::triggered, c.CloseEditButton, &QPushButton::click);
  connect(c.SendMailButton, &QPushButton::clicked, this, &MainController::OnSendMail);
  connect(c.SaveMailButton, &QPushButton::clicked, this, &MainController::OnSaveMail);
  connect(c.CloseEditButton, &QPushButton::clicked, this, &MainController::OnCloseEdit);
}

// Needs an open session, like the other handlers here. The reset comes first, so that no
// recipients or header of the last message pass into the new one.
void MainController::StartNewMail() {
  session::Session& s = *session_;
  store::ResetCurrentMessage(s.reading.message);
  form_->Controls().Message->setText(QString());
  s.reading.CurrentMailFile = session::kUntitledMarker;
  ui::MailViewContent content;
  content.kind = ui::MailViewKind::Untitled;
  content.mail_file_name = s.reading.CurrentMailFile;
  ShowMailView(content);
}

void MainController::OnSendMail() {
  session::Session& s = *session_;
  const std::string body = ComposedBody(*form_);
  const std::string comment = ComposedComment(*form_);
  if (!mail::ValidateComposedMail(desktop_, body, comment)) return;
  // Taken before the dialog, because sending and cancelling are both handed CurrentMailFile and
  // may change it. What the view held when Send was pressed decides where to go next.
  const mail::ViewHolds holds = HoldsOf(s.reading.CurrentMailFile);
  // The dialog lists its users from this table.
  EnsureUserTable();
  RunSendToBox(*form_, s, holds, body, comment);
  // Reached after a send and after a cancel alike; the recipient ids are what can tell the two
  // apart.
  FollowComposing(mail::AfterSendDialog(holds, s.reading.message.RecipientIds));
}

// Carries out a step that the mail functions have chosen; the choice itself is made without the
// window.
void MainController::FollowComposing(mail::NextView next) {
  switch (next) {
    case mail::NextView::Unchanged:
      return;
    case mail::NextView::Idle:
      CloseMailView();
      return;
    case mail::NextView::IdleThenArchives:
      // The archives dialog's own handlers reopen it from here.
      CloseMailView();
      emit ArchivesWanted();
      return;
    // The view is not closed here: the reading pass goes on and shows its next message through
    // ShowIncoming.
    case mail::NextView::NextIncoming:
      ContinueReadingPass();
      return;
  }
}

// Resumes the pass that a reply interrupted. The callback shows a message that is found, and
// FollowLoad then acts on how the load ended.
void MainController::ContinueReadingPass() {
  session::Session& s = *session_;
  mail::ReadingSession reading = ReadingView();
  const mail::LoadResult next = mail::ContinueAfterReply(
      reading, s.reading,
      [this](const store::CurrentMessage& message, const mail::ShownMessage& shown) { ShowIncoming(message, shown); });
  FollowLoad(next, true);
}

// Asks nothing and saves nothing; what the view held alone decides whether it goes idle, back to
// the archives or on with the pass.
void MainController::OnCloseEdit() {
  FollowComposing(mail::AfterCloseEdit(HoldsOf(session_->reading.CurrentMailFile)));
}

void MainController::OnSaveMail() {
  session::Session& s = *session_;
  // Saves without a dialog when the current name will do; the dialog opens only when a name has to
  // be asked for.
  const mail::SaveStep step = mail::SaveUnderCurrentName(WriterOf(s), s.reading.message, s.reading.CurrentMailFile,
                                                         ComposedBody(*form_), ComposedComment(*form_));
  if (step == mail::SaveStep::AskForName) RunSaveMailFile(*form_, s);
}

void MainController::OnSaveMailAs() {
  session::Session& s = *session_;
  // Without a value the command ends here and no dialog opens. Otherwise it is the earlier name,
  // kept aside because the dialog works on CurrentMailFile itself.
  const std::optional<std::string> old = mail::BeginSaveAs(desktop_, s.reading.CurrentMailFile, ComposedBody(*form_),
                                                           ComposedComment(*form_));
  if (!old) return;
  RunSaveMailFile(*form_, s);
  // Runs however the dialog was closed, with both the name it left and the earlier one.
  mail::EndSaveAs(s.reading.CurrentMailFile, *old);
}

void MainController::OnOpenMailFile() {
  session::Session& s = *session_;
  const std::filesystem::path mail_dir = MailDirOnHost(s);
  ui::OpenMailFile dialog(form_.get());
  PrepareMailFileDialog(dialog, dialog, desktop_);
  std::vector<std::string> listed;
  // Sets the dialog to its starting state, at first and again after a deletion. The pattern is put
  // in after the filling, because once the list is connected its filling may change the text.
  const auto start = [&] {
    listed = FillList(dialog, mail_dir);
    dialog.Text1->setText(ui::FromCp1252(mail::kMailFilePattern));
    // Selects just the first character of the pattern, so typing replaces that one and keeps the
    // rest.
    dialog.Text1->setSelection(0, 1);
  };
  start();

  bool chosen = false;
  connect(dialog.List1, &QListWidget::currentTextChanged, dialog.Text1, &QLineEdit::setText);
  connect(dialog.OkButton, &QPushButton::clicked, &dialog, [&] {
    std::string text = ui::ToCp1252(dialog.Text1->text());
    // Matched against the names listed last, not against the directory as it is now.
    chosen = mail::FindListedMailFile(desktop_, text, listed);
    // Put back even when nothing matched, so the box shows the text as the search left it.
    dialog.Text1->setText(ui::FromCp1252(text));
    if (!chosen) return;
    s.reading.CurrentMailFile = text;
    dialog.accept();
  });
  connect(dialog.CancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);
  connect(dialog.DeleteFileButton, &QPushButton::clicked, &dialog, [&] {
    // A deletion that was not carried out leaves list and text alone.
    if (!mail::DeleteListedMailFile(desktop_, mail_dir, ui::ToCp1252(dialog.Text1->text()))) return;
    start();
    dialog.Text1->setFocus();
  });
  desktop_.RunModal(dialog);
  // Closing without a choice also forgets the name held before the dialog, and the view is left as
  // it is.
  if (!chosen) s.reading.CurrentMailFile.clear();
  if (s.reading.CurrentMailFile.empty()) return;
  // The name joins the directory resolved before the dialog, the same one that was listed. Without
  // content the window keeps what it showed.
  if (const auto content = OpenedMailFile(*form_, s, mail::MailFilePath(mail_dir, s.reading.CurrentMailFile))) {
    ShowMailView(*content);
  }
}

}  // namespace app
