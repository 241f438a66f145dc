#pragma once
// The composing side of the message view: what the Send, Save and Cancel
// buttons and the send dialog's Cancel decide. The window reads what the
// view holds off CurrentMailFile, calls these and shows what they decide.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "mail/attachment.h"
#include "mail/mail_files.h"
#include "mail/user_table.h"
#include "platform/desktop.h"

namespace store {
struct CurrentMessage;
}

namespace mail {

// What the message view holds, as the composing buttons see it.
enum class ViewHolds {
  Composed,  // a new message, or a mail file opened or saved by name
  Reply,     // a reply to the received message of the reading pass
  Received,  // a received message being read
  Archived,  // a message of the mailbox being read
};

// What the window does after a button.
enum class NextView {
  Unchanged,         // the message view stays as it is, text as typed
  Idle,              // CloseMessageView
  NextIncoming,      // IncomingSlot + 1, LoadNextIncoming; the idle look when none is left
  IdleThenArchives,  // CloseMessageView, then the archives dialog again
};

// The Send button, after its dialog closed: RecipientIds is not empty
// when the message went out, empty when the dialog was cancelled.
NextView AfterSendDialog(ViewHolds holds, std::string_view recipient_ids);

// The Cancel button and Close Mail Window: nothing typed is kept.
NextView AfterCloseEdit(ViewHolds holds);

// The send dialog's Cancel: RecipientIds is emptied, and CurrentMailFile
// too unless a reply is being composed (the next Save then asks for a name).
void CancelSendDialog(ViewHolds holds, std::string& current_mail_file, std::string& recipient_ids);

// The send dialog's entry selected for a reply: the first row whose
// display name, trailing blanks removed, is the sender's name so trimmed.
std::optional<std::size_t> ReplyRecipientRow(const UserTable& table, std::string_view sender_name);

// The send dialog's "Attach File" dialog: its title, first name and filters.
inline constexpr std::string_view kAttachFileTitle = "Attach File";
inline constexpr std::string_view kAttachFileStartName = "*.*";
inline constexpr int kAttachFileHelpContext = 450;
platform::FileDialogSpec AttachFileDialog();

// CheckAtt ticked: the file the user chose in the "Attach File" dialog, once
// it passed the attachment checks (whose boxes it shows). Nothing when the
// dialog was cancelled or the file was refused: the box is cleared again.
std::optional<AttachmentChoice> ChooseAttachment(platform::Desktop& desktop);

enum class SaveStep {
  Incomplete,  // "Mail Incomplete !" was shown; nothing changed
  Written,     // written under CurrentMailFile
  NotWritten,  // the write failed and its box was shown
  AskForName,  // no valid name: the Save As dialog asks for one
};

// The Save button: the completeness check, then CurrentMailFile as a name
// (trimmed, ".nts" appended when it has no ".", in place).
SaveStep SaveUnderCurrentName(const MailFileWriter& writer, store::CurrentMessage& message,
                              std::string& current_mail_file, std::string_view body, std::string_view comment);

// The Save As command up to its dialog. Nothing when the message is
// incomplete; otherwise CurrentMailFile as it was, emptied when it is no
// valid name (the dialog then starts with "*.nts").
std::optional<std::string> BeginSaveAs(platform::Desktop& desktop, std::string& current_mail_file,
                                       std::string_view body, std::string_view comment);
// After the Save As dialog: an empty CurrentMailFile gets the old value back.
void EndSaveAs(std::string& current_mail_file, const std::string& old);

}  // namespace mail
