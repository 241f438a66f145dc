/*
 * Answers a message that asked to be acknowledged by copying its header record, resetting the
 * fields that belonged to the original, and appending a packed body. The sender's display name is
 * looked up first, because the user's object id goes into both the header and the packed text. The
 * records are written to a temporary file in the mail directory, handed to DeliverToUser, and the
 * file is removed again. The caller's current_mail_file holds the work name meanwhile and gets its
 * old value back. The outcome also tells which box the user has seen.
 */
#include "mail/acknowledgment.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "mail/delivery.h"
#include "net/netware_client.h"
#include "posix/fd.h"
#include "posix/temp.h"
#include "store/codec.h"
#include "store/date_stamp.h"
#include "store/message_format.h"
#include "store/version.h"
#include "text/ascii.h"

namespace mail {
namespace {

using platform::Buttons;
using platform::Icon;

// Only the table's side is trimmed here, so the caller passes a trimmed name; case must agree. The
// first of several equal names wins. The pointer leads into the table and lasts no longer than its
// rows.
const UserRow* FindByDisplayName(const UserTable& table, std::string_view name) {
  for (const UserRow& row : table) {
    if (text::Trim(row.DisplayName) == name) return &row;
  }
  return nullptr;
}

// The header of the message read with the fields of an acknowledgment.
store::HeaderRecord AcknowledgmentHeader(const store::HeaderRecord& read, std::string_view own_login_name,
                                         std::string_view addressee_id, std::size_t body_records) {
  // Starting from a copy means that a field not set below keeps the value of the message read.
  store::HeaderRecord header = read;
  header.SetFormatVersion(store::ProgramVersion);
  header.SetNextHeader(0);
  header.SetPrevHeader(0);
  header.SetDateStamp(store::PackDateStamp(store::NowDateTimeText()));
  header.SetBodyRecordCount(static_cast<double>(body_records));
  header.SetSenderName(own_login_name);
  header.SetScrambledComment(kAcknowledgmentComment);
  // An id that does not parse is stored as 0 and does not stop the sending.
  header.SetSenderId(store::ParseObjectId(addressee_id).value_or(0));
  header.SetAckRequested(0);  // never asks back, so two programs never answer each other
  header.SetAttachmentName("");
  header.SetAttachmentLength(0);
  return header;
}

// The message file: the header record, then the block in 120-byte pieces.
// A short acknowledgment fits one body record; a long name and comment
// take a second rather than losing the end of the text.
std::vector<std::uint8_t> AcknowledgmentFile(const store::HeaderRecord& read, std::string_view own_login_name,
                                             std::string_view addressee_id) {
  const std::string block = store::PackMessageText(addressee_id, AcknowledgmentBody(own_login_name, read.Comment()));
  // Rounds up, so a partly filled last piece still gets a record: with a width of 120, 120 bytes
  // make one piece and 121 make two. The same number goes into the header and must match the
  // records appended below.
  const std::size_t width = store::body_layout::ChunkTextWidth;
  const std::size_t pieces = (block.size() + width - 1) / width;
  std::vector<std::uint8_t> file;
  const store::HeaderRecord header = AcknowledgmentHeader(read, own_login_name, addressee_id, pieces);
  file.insert(file.end(), header.bytes.begin(), header.bytes.end());
  for (std::size_t i = 0; i < pieces; ++i) {
    store::BodyRecord body;
    // Has to come before the fields are set, since it overwrites the whole record.
    body.bytes.fill(' ');
    store::EncodeInt32(body.bytes, store::body_layout::Reserved0, 0);
    body.SetScrambledChunk(std::string_view(block).substr(i * width, width));
    file.insert(file.end(), body.bytes.begin(), body.bytes.end());
  }
  return file;
}

}  // namespace

std::string AcknowledgmentBody(std::string_view own_login_name, std::string_view plain_comment) {
  std::string body(own_login_name);
  body += kAcknowledgmentBodyMiddle;
  body += "\r\n\r\n";
  body += text::Trim(plain_comment);
  body += "\r\n";
  return body;
}

AcknowledgmentOutcome SendReadAcknowledgment(ReadingSession& session, const store::CurrentMessage& read,
                                             std::string& current_mail_file) {
  // Nothing between the change below and the restore returns early; a new return there would leave
  // the caller with the name of a deleted file.
  const std::string saved_mail_file = current_mail_file;
  const std::string addressee(text::Trim(read.header.SenderName()));
  const UserRow* row = FindByDisplayName(session.user_table, addressee);
  if (row == nullptr) {
    session.identity.desktop.MessageBox(
        {std::string(kSenderUnknownText), std::string(kSenderUnknownTitle), Buttons::Ok, Icon::Stop});
    return AcknowledgmentOutcome::SenderUnknown;
  }

  const net::ResolvedPath mail_dir = session.identity.ResolveInMailDir();
  posix::TempFile work;
  if (mail_dir.ok) {
    posix::SweepStaleFiles(mail_dir.host_path, kAcknowledgmentPrefix, kAcknowledgmentSuffix);
    work = posix::CreateTempFile(mail_dir.host_path, kAcknowledgmentPrefix, kAcknowledgmentSuffix);
  }
  // Stays empty when delivery was never tried: no directory, no work file, or a failed write or
  // close.
  std::optional<DeliveryResult> delivered;
  if (mail_dir.ok && work.status) {
    const std::string work_name = work.path.filename().string();
    current_mail_file = work_name;
    const std::vector<std::uint8_t> file = AcknowledgmentFile(read.header, session.identity.OwnLoginName,
                                                              row->ObjectId);
    // The file is closed before delivery, so an error reported only at the close also prevents a
    // truncated message from being sent.
    if (posix::PWriteAll(work.fd.get(), file.data(), file.size(), 0) == 0 && work.fd.Close()) {
      // DeliverToUser shows its own box when no slot can be had.
      delivered = DeliverToUser(session.identity, session.identity.MailDir + work_name, addressee, row->ObjectId,
                                false);
    }
    (void)::unlink(work.path.c_str());
  }
  current_mail_file = saved_mail_file;
  // An empty result falls through to the box below. A failed delivery returns here, so the user
  // does not get a second box.
  if (delivered) return *delivered ? AcknowledgmentOutcome::Sent : AcknowledgmentOutcome::NotDelivered;
  session.identity.desktop.MessageBox({std::string(kMailNotSentText) + addressee + std::string(kMailNotSentReason),
                                       std::string(store::AppTitle), Buttons::Ok, Icon::Information});
  return AcknowledgmentOutcome::NotDelivered;
}

}  // namespace mail
