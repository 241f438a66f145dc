#pragma once
// The send sequence behind the Ok button of SendToBox, without the dialog:
// picked UserTable rows and the three options in; RecipientIds, the
// outgoing file, the attachment, one delivery per recipient and the clean-up
// out. Questions and errors go through platform::Desktop.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/attachment.h"
#include "mail/delivery.h"
#include "mail/identity.h"
#include "mail/user_table.h"
#include "platform/desktop.h"

namespace store {
struct CurrentMessage;
}

namespace mail {

// The window's outgoing file in MailDir.
inline constexpr std::string_view kOutgoingMailFile = "$$$.nts";

inline constexpr std::string_view kNoNamesSelectedText = "No Names Selected !";
inline constexpr std::string_view kSendErrorTitle = "Send Error !";
inline constexpr std::string_view kSendingCaption = "Sending Mail Messages......";
inline constexpr std::string_view kCannotCreateMailFileText =
    "Cannot create mail file in Your ObjectId directory !\r\nCheck your user Rights ?";
inline constexpr std::string_view kFileErrorTitle = "File Error !";
inline constexpr std::string_view kSendWithoutAttachmentText = "Continue to send Mail without attachment";
inline constexpr std::string_view kNoAttachmentTitle = "Warrning No Attachment !";

// The three check boxes of SendToBox.
struct SendOptions {
  bool acknowledgment = false;  // CheckAck
  bool attach = false;          // CheckAtt
  bool notify = false;          // CheckNoti
};

// What the dialog hands over when Ok is pressed.
struct SendRequest {
  const UserTable& table;
  std::vector<std::size_t> picked_rows;  // 0-based UserTable rows selected in List1
  SendOptions options;
  AttachmentChoice attachment;  // used when options.attach
  std::string_view body;        // Text1, lines separated by CR LF
  std::string_view comment;     // MailCommentField
  // The outgoing file's name in MailDir; other senders (the command line)
  // use a name of their own so that they never meet the window's.
  std::string outgoing_file_name = std::string(kOutgoingMailFile);
  // Called with "Sending Mail Messages......" when delivery starts.
  std::function<void(std::string_view caption)> set_caption;
};

enum class SendOutcome {
  Sent,                      // delivered to every recipient that could be reached; the dialog closes
  AttachmentRefused,         // the attachment failed its checks; nothing written
  NoNamesSelected,           // "No Names Selected !"; nothing written
  CannotWriteMailFile,       // the outgoing file could not be written
  StoppedWithoutAttachment,  // the attachment could not be copied and the user answered No
};

struct RecipientDelivery {
  std::string name;       // login name (display name without trailing blanks)
  std::string object_id;  // 8 hex digits
  DeliveryResult result;
};

struct SendResult {
  SendOutcome outcome = SendOutcome::Sent;
  bool attachment_sent = false;
  posix::Status attachment_status;            // why the attachment was not copied
  std::vector<RecipientDelivery> deliveries;  // table order
  // Why the send could not be recorded for a recall; empty when it was.
  std::string sent_log_trouble;
  // Sent to at least one user, and every delivery found a slot.
  bool AllDelivered() const;
};

// The recipient ids of the picked rows, in table order of first mention:
// a user row adds its own id, a group row the ids of its members that are
// rows of the table, never the sender's own id and never an id twice.
std::string ResolveRecipientIds(const UserTable& table, const std::vector<std::size_t>& picked_rows,
                                std::string_view own_object_id);

// SendMessage: the Ok click of SendToBox, sent as `sender`. Sets message.RecipientIds (the
// dialog's caller tests it afterwards), writes the outgoing file,
// appends the attachment, delivers to every user row whose id is a
// recipient and removes the outgoing file. current_mail_file is
// CurrentMailFile: the outgoing name during the send, the caller's value
// again afterwards whatever the outcome.
SendResult SendMessage(const Identity& sender, store::CurrentMessage& message, std::string& current_mail_file,
                       const SendRequest& request);

}  // namespace mail
