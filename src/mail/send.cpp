#include "mail/send.h"

#include <unistd.h>

#include <cerrno>

#include "mail/sent_log.h"
#include "net/netware_client.h"
#include "store/mail_file.h"
#include "store/message_format.h"

namespace mail {
namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

bool Mentions(std::string_view ids, std::string_view id) { return ids.find(id) != std::string_view::npos; }

void AddRecipient(std::string& ids, std::string_view id) {
  if (Mentions(ids, id)) return;
  ids += id;
  ids += ' ';
}

// Puts CurrentMailFile back however the send ends.
class RestoreOnExit {
 public:
  RestoreOnExit(std::string& value, std::string replacement) : value_(value), saved_(value) {
    value_ = std::move(replacement);
  }
  ~RestoreOnExit() { value_ = saved_; }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  std::string& value_;
  std::string saved_;
};

class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit() {
    if (!path_.empty()) (void)::unlink(path_.c_str());
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

}  // namespace

bool SendResult::AllDelivered() const {
  // Picked groups that hold only other groups leave nobody to deliver to.
  if (outcome != SendOutcome::Sent || deliveries.empty()) return false;
  for (const RecipientDelivery& delivery : deliveries) {
    if (!delivery.result) return false;
  }
  return true;
}

std::string ResolveRecipientIds(const UserTable& table, const std::vector<std::size_t>& picked_rows,
                                std::string_view own_object_id) {
  std::vector<bool> picked(table.size(), false);
  for (const std::size_t row : picked_rows) {
    if (row < table.size()) picked[row] = true;
  }
  const std::string own_id = store::PaddedObjectId(own_object_id);
  std::string ids;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!picked[i]) continue;
    const UserRow& row = table[i];
    if (!row.IsGroupRow()) {
      AddRecipient(ids, row.ObjectId);
      continue;
    }
    for (const UserRow& member : table) {
      // The sender is a recipient only when picked by name.
      if (Mentions(row.GroupMembers, member.ObjectId) && member.ObjectId != own_id) {
        AddRecipient(ids, member.ObjectId);
      }
    }
  }
  return ids;
}

SendResult SendMessage(const Identity& sender, store::CurrentMessage& message, std::string& current_mail_file,
                       const SendRequest& request) {
  SendResult result;
  platform::Desktop& desktop = sender.desktop;

  std::string attachment_path;
  if (request.options.attach) {
    const net::ResolvedPath resolved = sender.client.ResolvePath(request.attachment.FullPath());
    attachment_path = resolved.ok ? resolved.host_path : std::string();
    if (!CheckAttachmentFile(desktop, attachment_path)) {
      result.outcome = SendOutcome::AttachmentRefused;
      return result;
    }
  }

  message.RecipientIds = ResolveRecipientIds(request.table, request.picked_rows, sender.OwnObjectId);
  if (message.RecipientIds.empty()) {
    platform::BeepAndAsk(desktop,
                         {std::string(kNoNamesSelectedText), std::string(kSendErrorTitle), Buttons::Ok, Icon::Stop});
    result.outcome = SendOutcome::NoNamesSelected;
    return result;
  }

  if (request.set_caption) request.set_caption(kSendingCaption);
  const RestoreOnExit restore(current_mail_file, request.outgoing_file_name);
  const std::string outgoing_dos_path = sender.MailDir + request.outgoing_file_name;
  const net::ResolvedPath outgoing = sender.client.ResolvePath(outgoing_dos_path);

  store::MailFileContent content;
  content.body = request.body;
  content.comment = request.comment;
  content.own_login_name = sender.OwnLoginName;
  content.own_object_id = sender.OwnObjectId;
  content.ack_requested = request.options.acknowledgment;
  std::string cause = outgoing.ok ? std::string() : outgoing.error;
  {
    const platform::BusyCursor busy(desktop);
    if (outgoing.ok) {
      const store::WriteMailResult written = store::WriteMailFile(message, outgoing.host_path, content);
      if (!written) cause = written.status.ok() ? posix::ErrorText(EIO) : written.status.Describe();
    }
  }
  if (!cause.empty()) {
    platform::BeepAndAsk(desktop, {std::string(kCannotCreateMailFileText), std::string(kFileErrorTitle), Buttons::Ok,
                                   Icon::Stop, 1, cause});
    result.outcome = SendOutcome::CannotWriteMailFile;
    return result;
  }
  const RemoveOnExit remove_outgoing(outgoing.host_path);

  if (request.options.attach) {
    const AttachmentCopy copy = AppendAttachment(desktop, request.attachment, attachment_path, outgoing.host_path);
    result.attachment_sent = copy.ok;
    result.attachment_status = copy.status;
    if (!copy.ok) {
      if (desktop.MessageBox({std::string(kSendWithoutAttachmentText), std::string(kNoAttachmentTitle), Buttons::YesNo,
                              Icon::Question}) != Answer::Yes) {
        result.outcome = SendOutcome::StoppedWithoutAttachment;
        return result;
      }
      // Bytes that could not be cut off again must not travel as a message.
      if (!copy.restored) {
        platform::BeepAndAsk(
            desktop, {std::string(kCannotCreateMailFileText), std::string(kFileErrorTitle), Buttons::Ok, Icon::Stop, 1,
                      "part of the attachment could not be cut off the outgoing file"});
        result.outcome = SendOutcome::CannotWriteMailFile;
        return result;
      }
    }
  }

  std::vector<Recipient> recipients;
  for (const UserRow& row : request.table) {
    if (row.IsGroupRow() || !Mentions(message.RecipientIds, row.ObjectId)) continue;
    recipients.push_back({row.TrimmedName(), row.ObjectId, row.BinderyName});
  }
  const platform::BusyCursor busy(desktop);
  SentLogRecorder recorder(sender, std::string(request.comment), message.header.DateStamp());
  std::vector<DeliveryResult> delivered = DeliverToUsers(sender, outgoing.host_path, recipients, request.options.notify,
                                                         &recorder);
  result.sent_log_trouble = recorder.trouble();
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    result.deliveries.push_back({recipients[i].name, recipients[i].object_id, delivered[i]});
  }
  result.outcome = SendOutcome::Sent;
  return result;
}

}  // namespace mail
