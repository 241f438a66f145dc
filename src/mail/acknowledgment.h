#pragma once
// The read acknowledgment: a short message back to the sender of a message
// that asked for one, delivered like any other message but never announced
// by a broadcast and never asking for an acknowledgment itself.

#include <string>
#include <string_view>

#include "mail/reading.h"
#include "store/mail_file.h"

namespace mail {

inline constexpr std::string_view kAcknowledgmentComment = "Mail Acknowledgment";
inline constexpr std::string_view kAcknowledgmentBodyMiddle = " Has read your Mail message about.... ";
inline constexpr std::string_view kSenderUnknownText = "Sender Cannot Be Contacted.\r\nAccount May Have Been Deleted !";
inline constexpr std::string_view kSenderUnknownTitle = "Mail Acknowledgement !";

// The work file in MailDir: a fresh name for every acknowledgment, so that
// neither the window's outgoing file nor another program's is touched.
inline constexpr std::string_view kAcknowledgmentPrefix = "~ACK";
inline constexpr std::string_view kAcknowledgmentSuffix = ".TMP";

enum class AcknowledgmentOutcome {
  Sent,
  SenderUnknown,  // "Sender Cannot Be Contacted." was shown; nothing sent
  NotDelivered,   // the "Mail Not Sent To User " box was shown
};

// The body before packing: the reader's name, the sentence, and the
// trimmed comment of the message read.
std::string AcknowledgmentBody(std::string_view own_login_name, std::string_view plain_comment);

// Builds the acknowledgment of `read` (the message just read, Comment
// plain) and delivers it to its sender. current_mail_file names the work
// file while it exists and is restored afterwards. `read` is not changed.
AcknowledgmentOutcome SendReadAcknowledgment(ReadingSession& session, const store::CurrentMessage& read,
                                             std::string& current_mail_file);

}  // namespace mail
