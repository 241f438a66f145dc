#pragma once
// The reading pass: every incoming file MAIL00.IN to MAIL99.IN that exists,
// one message at a time in slot order (an empty slot is passed over, so a
// gap never strands the mail above it), the keep prompt, the attachment
// extraction and, when no further file is waiting, the archiving of the
// kept messages and the deletion of exactly the files read. No toolkit: the window calls these from its
// handlers and shows what they return; boxes go through platform::Desktop.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/identity.h"
#include "mail/user_table.h"
#include "platform/desktop.h"
#include "store/mail_file.h"
#include "store/mailbox.h"

namespace net {
class NetWareClient;
}
namespace store {
class Mailbox;
}

namespace mail {

// What CurrentMailFile holds while an incoming message or a reply shows.
inline constexpr std::string_view kNewMailMarker = "[NewMail]";
inline constexpr std::string_view kReplyMarker = "[Reply]";

// A pass reads at most this many messages (slots 00 to 99).
inline constexpr int kMaxIncomingSlot = 100;

inline constexpr std::string_view kCorruptedFileText =
    "Incomming Mail - File Corrupted.\r\n\r\nMail Message Will Be Deleted.";
inline constexpr std::string_view kCorruptedFileTitle = "DATA CORRUPTION (Byte Length Incorrect)";
inline constexpr std::string_view kForeignFileText = "Object Header Corrupted\r\n\r\nMail Message Will Be Deleted.";
inline constexpr std::string_view kForeignFileTitle = "MailBox Security Manager.";
inline constexpr std::string_view kAttachmentNoticeText =
    "!! This Message Contains a Document or File !!\r\n\r\n\r\nNote !\r\n"
    "           If you do not 'EXTRACT' the attachment before reading the next "
    "Mail message or replying to this message the attachment will be DELETED !";
inline constexpr std::string_view kAttachmentNoticeTitle = "Attachment Name ";

inline constexpr std::string_view kOldMailMessageText =
    "Attemted to read an OLD mail message.\r\nCan not read OLD Mail files";
inline constexpr std::string_view kTooOldMailText = "Can not read OLD Mail files";
inline constexpr std::string_view kNewerMailText = "Can not read Mail from newer V 57 File";
inline constexpr std::string_view kMailFormatErrorTitle = "Mail Format Error";

inline constexpr std::string_view kMailboxFullText =
    "Warrning !\r\n\r\n      Your archive mail box is full, you must delete some of\r\n"
    "its contents before you can save any more Mail messages.\r\n\r\n"
    "You can continue to read messages but will be unable to\r\nsave them.";
inline constexpr std::string_view kMailboxFullTitle = "Kestrel Warrning !";
inline constexpr std::string_view kKeepTitle = "Keep Mail Message ?";
inline constexpr std::string_view kKeepNextTextStart = "Keep / Archive this message: ";
inline constexpr std::string_view kKeepNextTextEnd = "   ? Y/N";
inline constexpr std::string_view kKeepReplyText = "Keep / Archive This Mail Message ? Y/N";

inline constexpr std::string_view kOldFormatStopText =
    "Old Mail Messages Exist.\r\n"
    "Re'Start Kestrel with the /Clear option,  This will delete old messages & files.";
inline constexpr std::string_view kOldFormatStopTitle = "Halt !";

inline constexpr std::string_view kSaveAttachmentTitle = "Save File Attachment As";
inline constexpr int kSaveAttachmentHelpContext = 460;
inline constexpr std::string_view kAllFilesDescription = "All Files (*.*)";
inline constexpr std::string_view kAllFilesPattern = "*.*";
inline constexpr std::string_view kExtractFailedText =
    "Could not Extract file from message. Attachment will be deleted.";
inline constexpr std::string_view kExtractFailedTitle = "Warrning Attachment Lost !";
inline constexpr std::size_t kExtractChunk = 640;

// An incoming file that cannot be read now (no rights, an I/O error) is
// left where it is rather than deleted as damaged.
inline constexpr std::string_view kUnreadableMailText = "Incomming Mail Message Could Not Be Read: ";
inline constexpr std::string_view kUnreadableMailTrailer = "\r\n\r\nThe message stays waiting.";
inline constexpr std::string_view kReadErrorTitle = "Read Error !";
// A kept message that could not be appended to the mailbox stays waiting.
inline constexpr std::string_view kNotArchivedText = "These Mail Messages Could Not Be Archived And Stay Waiting:\r\n";
inline constexpr std::string_view kNotArchivedTitle = "Archive Error !";
// Why a message to be kept stays waiting when the pass may not delete it
// unkept (ReadingPass::leave_unkept_waiting).
inline constexpr std::string_view kArchiveFullReason = "the archive mailbox is full";
inline constexpr std::string_view kRefusedFormatReason = "its format cannot be archived by this version";

// What the reading functions need of the running program: who reads, and
// the open mailbox and recipient table of the same run.
struct ReadingSession {
  const Identity& identity;
  store::Mailbox& mailbox;  // open, locked
  const UserTable& user_table;
};

// A kept message that stays in its slot.
struct NotArchived {
  int number = 0;
  std::string file_name;
  std::string reason;
};

// An incoming file the pass found, as it found it.
struct ReadSlot {
  int number = 0;  // IncomingSlot
  store::FileIdentity seen;
  std::string path;  // on the host
};

// The state of one reading pass.
struct ReadingPass {
  int IncomingSlot = 1;         // 1-based message number; its file is slot IncomingSlot - 1
  std::vector<bool> KeepFlags;  // by message number
  // How many incoming files this pass has found so far, the one shown
  // included: the full-archive test counts these, not slot numbers.
  int read_count = 0;
  // The files found, in order: the end of the pass deletes these and no
  // other (a file dropped into a slot the pass had passed over stays).
  std::vector<ReadSlot> read;
  // Message numbers whose files could not be read: never deleted by the pass.
  std::vector<int> unreadable;
  // The slots the last listing of the mail directory held, ascending: the
  // pass lists again only when none is left from its place on.
  std::optional<std::vector<int>> listed_slots;
  // Set for a pass that promises to archive what it reads (kestrel-cli
  // read --keep): a message that cannot be kept (a full archive, a format
  // this version does not read) stays waiting instead of being deleted.
  // The window, whose user was warned, reads on and deletes it.
  bool leave_unkept_waiting = false;
  std::vector<NotArchived> left_waiting;
  std::string shown_file;  // the incoming file of the message shown, "MAIL03.IN"

  bool Keeps(int number) const;
  void SetKeep(int number, bool keep);
};

// The one owner of what reading changes: the pass, the current message
// (read, replied to, composed or opened) and CurrentMailFile (a mail file
// name, a marker, or "" before anything is shown). The session holds one;
// kestrel-cli and the tests make their own.
struct Reading {
  ReadingPass pass;
  store::CurrentMessage message;
  std::string CurrentMailFile;
};

// What the mail view shows for the message just loaded.
struct ShownMessage {
  std::string file_name;                     // "MAIL03.IN"
  std::string sender;                        // MailFromField: SenderName trimmed
  std::string comment;                       // MailCommentField: Comment, plain and trimmed
  std::string date;                          // DateStampField
  std::vector<std::string> recipient_names;  // RecipientField; the first is selected
  std::string message_label;                 // the Message label ("Message:  V.48 Mail File !") or empty
  bool has_attachment = false;               // show ExtractFileButton
  std::string attachment_name;               // trimmed AttachmentName
  std::uint64_t attachment_length = 0;
  bool acknowledgment_requested = false;
};

enum class ArchiveOutcome {
  Done,  // the kept messages that could be archived are; files deleted as far as safe
  Stop,  // OldFormatStop ran: the program ends now; no file was changed
};

struct ArchiveResult {
  ArchiveOutcome outcome = ArchiveOutcome::Done;
  int archived = 0;
  int deleted = 0;
  std::vector<NotArchived> not_archived;  // stayed waiting
  // The kept messages are in, but the deletions may not survive a crash
  // (the next open of the mailbox makes sure of them); empty when all is well.
  std::string problem;
};

enum class LoadOutcome {
  Shown,      // a message is in the current message; see shown
  PassEnded,  // nothing (more) to read; ArchiveKeptMessages ran, see archive
  Stop,       // OldFormatStop ran: the program ends now
};

struct LoadResult {
  LoadOutcome outcome = LoadOutcome::PassEnded;
  ShownMessage shown;
  ArchiveResult archive;
};

// Called when a message is ready for the mail view (ShowMailView), before
// the acknowledgment is sent and the attachment notice is shown.
using ShowMailView = std::function<void(const store::CurrentMessage&, const ShownMessage&)>;

// Shows the old-format message; the caller ends the program at once.
void OldFormatStop(platform::Desktop& desktop);

// What a mailbox operation reports as its cause (detail, then step and
// errno), for the boxes that name it; empty when it gave none.
std::string MailboxFailureReason(const store::MailboxResult& result);

// Shows the box that goes with a failed or older-version read of a mail
// message file (nothing for a plain read).
void ReportReadMailFile(platform::Desktop& desktop, const store::ReadMailResult& result);

// True when id_text (hex, no leading zeros) is one whole entry of the
// recipient list.
bool IsAddressedTo(std::string_view recipient_ids, std::string_view own_object_id);

// The RecipientField list: the trimmed display name of every row, in table
// order, whose id is an entry of the recipient list.
std::vector<std::string> RecipientNames(const UserTable& table, std::string_view recipient_ids);

// LoadNextIncoming: shows message IncomingSlot or the next readable one
// after it, announcing and passing over damaged and foreign files.
LoadResult LoadNextIncoming(ReadingSession& session, Reading& reading, const ShowMailView& show = {});

// The ReadMailMenu click: a new pass from message 1.
LoadResult StartReadingPass(ReadingSession& session, Reading& reading, const ShowMailView& show = {});

enum class KeepPromptKind { Next, Reply };

// The keep prompt: the full-mailbox warning, or the question. Sets and
// returns the keep flag of IncomingSlot.
bool KeepPrompt(ReadingSession& session, Reading& reading, KeepPromptKind kind);

// The NextMailButton click: keep prompt, then the next message. On
// PassEnded the window returns to its compact view.
LoadResult NextMail(ReadingSession& session, Reading& reading, const ShowMailView& show = {});

// The ReplyMailButton click up to composing: keep prompt, the text
// emptied, CurrentMailFile "[Reply]", and the comment field's text kept as
// the reply's comment.
void BeginReply(ReadingSession& session, Reading& reading, std::string_view comment_field);

// After the reply was sent or abandoned: the next message of the pass.
LoadResult ContinueAfterReply(ReadingSession& session, Reading& reading, const ShowMailView& show = {});

// Appends the kept messages of the pass and deletes its incoming files,
// except those that were to be kept but could not be archived (the user is
// told) and those that could not be read. Safe to repeat after a crash or
// a power cut at any point (store::Mailbox::ArchivePass).
ArchiveResult ArchiveKeptMessages(ReadingSession& session, Reading& reading);

enum class ExtractOutcome {
  Extracted,  // hide ExtractFileButton
  Cancelled,
  Failed,  // the box was shown; the button stays
};

struct ExtractResult {
  ExtractOutcome outcome = ExtractOutcome::Cancelled;
  std::string target;  // the file written, when extracted
  std::uint64_t bytes = 0;
};

// The ExtractFileButton click: asks where to save the attachment of the
// message shown and copies exactly AttachmentLength bytes there in chunks
// of 640, replacing an earlier file only once the copy is complete.
ExtractResult ExtractAttachment(ReadingSession& session, const Reading& reading);

// The copy itself, from an incoming file to a host path.
ExtractResult CopyAttachment(const std::string& incoming_host_path, const std::string& target_host_path);

}  // namespace mail
