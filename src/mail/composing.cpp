/*
 * Turns what the message view holds into the step that follows a button, and keeps the caller's
 * mail file name and recipient ids in line with it. Nothing is stored here: strings passed by
 * reference are changed in place, the rest is returned. Save As is a pair of calls, and the name
 * BeginSaveAs returns has to reach EndSaveAs after the dialog.
 */
#include "mail/composing.h"

#include "mail/compose.h"
#include "text/ascii.h"

namespace mail {

NextView AfterSendDialog(ViewHolds holds, std::string_view recipient_ids) {
  if (recipient_ids.empty()) return NextView::Unchanged;
  return holds == ViewHolds::Reply ? NextView::NextIncoming : NextView::Idle;
}

NextView AfterCloseEdit(ViewHolds holds) {
  switch (holds) {
    case ViewHolds::Reply:
      return NextView::NextIncoming;
    case ViewHolds::Archived:
      return NextView::IdleThenArchives;
    case ViewHolds::Composed:
    case ViewHolds::Received:
      break;
  }
  return NextView::Idle;
}

void CancelSendDialog(ViewHolds holds, std::string& current_mail_file, std::string& recipient_ids) {
  if (holds != ViewHolds::Reply) current_mail_file.clear();
  recipient_ids.clear();
}

std::optional<std::size_t> ReplyRecipientRow(const UserTable& table, std::string_view sender_name) {
  const std::string_view sender = text::TrimTrailingSpaces(sender_name);
  for (std::size_t row = 0; row < table.size(); ++row) {
    // Case counts: "ANNA  " matches "ANNA" but not "Anna".
    if (text::TrimTrailingSpaces(table[row].DisplayName) == sender) return row;
  }
  return std::nullopt;
}

platform::FileDialogSpec AttachFileDialog() {
  platform::FileDialogSpec spec;
  spec.title = kAttachFileTitle;
  spec.file_name = kAttachFileStartName;
  spec.help_context = kAttachFileHelpContext;
  // The old filter text padded three patterns with a blank and ended the
  // last in a stray quote, which made them match nothing: the patterns are
  // given clean.
  spec.filters = {{"All Files (*.*)", "*.*"},
                  {"Text Files (*.TXT)", "*.txt"},
                  {"Documents (*.DOC)", "*.doc"},
                  {"Icons (*.ICO)", "*.ico"},
                  {"Programmes (*.EXE)", "*.exe"}};
  return spec;
}

std::optional<AttachmentChoice> ChooseAttachment(platform::Desktop& desktop) {
  const std::optional<std::string> path = desktop.OpenFileDialog(AttachFileDialog());
  if (!path || path->empty()) return std::nullopt;
  AttachmentChoice choice = AttachmentChoice::FromPath(*path);
  // A path that ends in a separator has no file name and is refused here without a box.
  if (choice.empty() || !CheckAttachmentFile(desktop, choice.FullPath())) return std::nullopt;
  return choice;
}

SaveStep SaveUnderCurrentName(const MailFileWriter& writer, store::CurrentMessage& message,
                              std::string& current_mail_file, std::string_view body, std::string_view comment) {
  if (!ValidateComposedMail(writer.desktop, body, comment)) return SaveStep::Incomplete;
  // Must come before the write, because the check completes the name in place: "note" is saved as
  // "note.nts".
  if (!IsValidMailFileName(current_mail_file, kMailFileExtension)) return SaveStep::AskForName;
  return SaveComposedMail(writer, message, current_mail_file, body, comment) ? SaveStep::Written : SaveStep::NotWritten;
}

std::optional<std::string> BeginSaveAs(platform::Desktop& desktop, std::string& current_mail_file,
                                       std::string_view body, std::string_view comment) {
  if (!ValidateComposedMail(desktop, body, comment)) return std::nullopt;
  // Copied before the validity check, which may alter the name, and before the clear; otherwise
  // EndSaveAs could not bring back the original.
  std::string old = current_mail_file;
  if (!IsValidMailFileName(current_mail_file, kMailFileExtension)) current_mail_file.clear();
  return old;
}

void EndSaveAs(std::string& current_mail_file, const std::string& old) {
  if (current_mail_file.empty()) current_mail_file = old;
}

}  // namespace mail
